// Reading show files: every fault of a broken show listed with its zone and
// JSON path, the values of a good one, paths from the show file's folder,
// the write-back, and the file's two forms of times.
#include "host/show/ShowFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/show/ShowError.h"
#include "host/show/ShowTimes.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"

namespace {

using host::show::ParseShow;
using host::show::ShowError;
using host::show::ShowPlan;
using test_support::TempDir;

// The faults ParseShow lists for `json`; empty when it is accepted.
std::vector<std::string> Faults(const std::string& json) {
  // "/shows" is just the folder that relative names are joined to. Parsing opens none of the files
  // a show names, so cases may name a p.so or a.json that does not exist. An exception other than
  // ShowError is not caught here and fails the test.
  try {
    ParseShow(json, "/shows");
  } catch (const ShowError& e) {
    return e.errors();
  }
  return {};
}

// A show of one zone "z" whose zone object holds `members` besides its name.
std::string Zone(const std::string& members) {
  // `members` is pasted straight after the plug-in's value, so it has to be empty or begin with a
  // comma, as in `, "preset": ""`. The zone has a valid name and is the first one, so its faults
  // begin with zone "z" (zones[0]. The layout strip:4 is not expanded while parsing.
  return R"({"zones": [{"name": "z", "layout": "strip:4", "plugin": "p.so")" + members + "}]}";
}

// An empty fault list means that the show must be accepted.
struct BrokenCase {
  std::string json;
  std::vector<std::string> faults;
};

// The lists are compared whole, order included, so a new check that adds a fault to an old case
// shows up here. A mismatch does not stop the cases after it, and the trace prints the JSON it
// belongs to.
void ExpectFaults(const std::vector<BrokenCase>& cases) {
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Faults(c.json), c.faults);
  }
}

// Text that is not JSON, or not an object at the top, gives a single fault, as there is nothing
// more to read. Past that point faults are collected: most cases add an empty "zones" so that its
// fault must follow the one under test, which shows that reading went on.
TEST(ShowFile, RefusesABrokenDocumentOrTopLevel) {
  // Within an object, unknown and repeated keys are reported before faulty values, which is why
  // mqtt.pasword_file comes ahead of mqtt.url although it stands last in the file. Several values
  // sit just past a limit: fps 0 and 1001 around 1 to 1000, 12:60 as a minute too many, and 29
  // February in 2026, which is no leap year. 1e400 is beyond what a double can hold.
  ExpectFaults({
      {"{\"zones\": [", {"not valid JSON: parse error at line 1, column 12: syntax error while parsing value - "
                         "unexpected end of input; expected '[', '{', or a literal"}},
      {"{\"fps\": 1e400}", {"not valid JSON: number overflow parsing '1e400'"}},
      {"[]", {"the show must be a JSON object, not an array"}},
      {"{}", {"zones: \"zones\" is missing"}},
      {R"({"zones": []})", {"zones: a show needs at least one zone"}},
      {R"({"zones": {}})", {"zones: zones must be an array, not an object"}},
      {R"({"zones": ["z"]})", {"zones[0]: a zone must be an object, not a string"}},
      {R"({"fsp": 40, "zones": []})",
       {"fsp: unknown key \"fsp\" (a show has fps, timezone, epoch, restart_at, leader, mqtt, presets, studio and "
        "zones)",
        "zones: a show needs at least one zone"}},
      {R"({"fps": 0, "zones": []})",
       {"fps: fps 0 is out of range: the frame rate must be from 1 to 1000 frames per second",
        "zones: a show needs at least one zone"}},
      {R"({"fps": 1001, "zones": []})",
       {"fps: fps 1001 is out of range: the frame rate must be from 1 to 1000 frames per second",
        "zones: a show needs at least one zone"}},
      {R"({"fps": 40.5, "zones": []})",
       {"fps: fps 40.5 is not a whole number of frames per second", "zones: a show needs at least one zone"}},
      {R"({"fps": "40", "zones": []})",
       {"fps: fps must be a number, not a string", "zones: a show needs at least one zone"}},
      {R"({"fps": 40, "fps": 50, "zones": []})",
       {"fps: \"fps\" is given more than once", "zones: a show needs at least one zone"}},
      {R"({"timezone": "../../etc/passwd", "zones": []})",
       {"timezone: timezone \"../../etc/passwd\" is not a time zone name such as \"Europe/Berlin\" or \"UTC\"",
        "zones: a show needs at least one zone"}},
      {R"({"epoch": "2026-02-29T00:00:00Z", "zones": []})",
       {"epoch: epoch \"2026-02-29T00:00:00Z\" is not an instant: use YYYY-MM-DDTHH:MM:SS[.mmm]Z in UTC, e.g. "
        "\"2026-01-01T00:00:00Z\"",
        "zones: a show needs at least one zone"}},
      {R"({"leader": "stage/left", "mqtt": {"url": "http://broker", "prefix": "a/#", "pasword_file": "p"}, "zones": []})",
       {"leader: leader \"stage/left\" cannot be an MQTT topic level (empty, or with / + or #)",
        "mqtt.pasword_file: unknown key \"pasword_file\" (mqtt has url, prefix, username, password_file, ca_file and margin_ms)",
        "mqtt.url: \"http://broker\" is not a broker's address: it must be mqtt://HOST:PORT or mqtts://HOST:PORT",
        "mqtt.prefix: prefix \"a/#\" must be a topic without + or #, e.g. \"modehost/facade\"",
        "zones: a show needs at least one zone"}},
      {R"({"mqtt": {"url": "mqtt://broker:1883", "ca_file": "ca.pem"}, "zones": []})",
       {"mqtt.prefix: \"prefix\" is missing", "mqtt.ca_file: \"ca_file\" belongs to an mqtts:// broker",
        "zones: a show needs at least one zone"}},
      {R"({"mqtt": {"url": "mqtt://b", "prefix": "p", "margin_ms": 20000}, "zones": []})",
       {"mqtt.margin_ms: margin_ms 20000 is out of range: it must be a whole number from 0 to 10000", "zones: a show needs at least one zone"}},
      {R"({"mqtt": {"url": "mqtt://b", "prefix": "p", "margin_ms": 2.5}, "zones": []})",
       {"mqtt.margin_ms: margin_ms 2.5 is out of range: it must be a whole number from 0 to 10000", "zones: a show needs at least one zone"}},
      {R"({"presets": 7, "studio": {"token": "t"}, "zones": []})",
       {"presets: presets must be a string, not a number",
        "studio.token: unknown key \"token\" (studio has token_file and tls)", "zones: a show needs at least one zone"}},
      {R"({"presets": "", "studio": {"token_file": ""}, "zones": []})",
       {"presets: presets must not be empty", "studio.token_file: token_file must not be empty",
        "zones: a show needs at least one zone"}},
      {R"({"studio": {"tls": {"cert_file": "c.pem", "key": "k.pem"}}, "zones": []})",
       {"studio.tls.key: unknown key \"key\" (tls has cert_file and key_file)",
        "studio.tls.key_file: \"key_file\" is missing", "zones: a show needs at least one zone"}},
      {R"({"studio": {"tls": {"key_file": 1}}, "zones": []})",
       {"studio.tls.cert_file: \"cert_file\" is missing", "studio.tls.key_file: key_file must be a string, not a number",
        "zones: a show needs at least one zone"}},
      {R"({"studio": {"tls": "cert.pem"}, "zones": []})",
       {"studio.tls: tls must be an object, not a string", "zones: a show needs at least one zone"}},
      {R"({"restart_at": "12:60", "zones": []})",
       {"restart_at: restart_at \"12:60\" is not a time of day: use HH:MM, 00:00 to 23:59",
        "zones: a show needs at least one zone"}},
  });
}

// A fault names its zone as well as its index once the name is known to be usable. A name that is
// missing, malformed or already taken cannot identify the zone, so those faults carry the index
// alone.
TEST(ShowFile, NamesTheZoneByNameWhenItHasAValidOne) {
  // One character over the limit of 64.
  const std::string tooLong(65, 'a');
  // In the case with two zones called "a", the second one's layout fault reads zones[1].layout
  // without a name, since zone "a" would point to the first. In the last two cases the name is
  // valid, so both forms appear.
  ExpectFaults({
      {R"({"zones": [{"layout": "strip:4", "plugin": "p.so"}]})", {"zones[0].name: \"name\" is missing"}},
      {R"({"zones": [{"name": "", "layout": "strip:4", "plugin": "p.so"}]})",
       {"zones[0].name: the name must not be empty"}},
      {R"({"zones": [{"name": "front door", "layout": 4, "plugin": "p.so"}]})",
       {"zones[0].name: the name \"front door\" must be 1 to 64 letters, digits, '-' or '_': it becomes part of "
        "URLs and MQTT topics",
        "zones[0].layout: layout must be a string, not a number"}},
      {R"({"zones": [{"name": ")" + tooLong + R"(", "layout": "strip:4", "plugin": "p.so"}]})",
       {"zones[0].name: the name \"" + tooLong +
        "\" must be 1 to 64 letters, digits, '-' or '_': it becomes part of URLs and MQTT topics"}},
      {R"({"zones": [{"name": "a", "layout": "strip:4", "plugin": "p.so"},
                     {"name": "a", "layout": "", "plugin": "p.so"}]})",
       {"zones[1].name: the name \"a\" is taken by zones[0]", "zones[1].layout: layout must not be empty"}},
      {R"({"zones": [{"name": "tree-1_b", "plugin": "p.so"}]})", {"zone \"tree-1_b\" (zones[0].layout): \"layout\" is missing"}},
      {R"({"zones": [{"name": "z", "layout": "strip:4"}]})", {"zone \"z\" (zones[0].plugin): \"plugin\" is missing"}},
  });
}

// Each message lists the keys its object accepts, so a key added to the format changes the texts
// expected here and in the other tests that quote the list.
TEST(ShowFile, RefusesUnknownKeysAtEveryLevel) {
  // The last two cases repeat a key. Many JSON readers quietly keep one of the two values; here
  // the repetition itself is the fault, also among the settings, whose names are free. Whether a
  // mode offers a setting is not judged while parsing, because that takes the loaded plug-in.
  ExpectFaults({
      {Zone(R"(, "preset_file": "x.json")"),
       {"zone \"z\" (zones[0].preset_file): unknown key \"preset_file\" (a zone has name, layout, plugin, preset, "
        "settings, outputs, playlist, schedule and hosts)"}},
      {Zone(R"(, "outputs": [{"ola": 1, "gama": 2.2}])"),
       {"zone \"z\" (zones[0].outputs[0].gama): unknown key \"gama\" (an output has opc, ola, ola_port, gamma, "
        "order, brightness, power and host)"}},
      {Zone(R"(, "outputs": [{"ola": 1, "power": {"amps": 2, "ma_per_chanel": 20}}])"),
       {"zone \"z\" (zones[0].outputs[0].power.ma_per_chanel): unknown key \"ma_per_chanel\" (power has amps, "
        "watts, volts, ma_per_channel and ma_idle)"}},
      {Zone(R"(, "playlist": [{"preset": "a.json", "seconds": 5, "duration": 5}])"),
       {"zone \"z\" (zones[0].playlist[0].duration): unknown key \"duration\" (a playlist entry has plugin, "
        "preset, settings, seconds and fade)"}},
      {Zone(R"(, "schedule": [{"from": "17:00", "to": "18:00", "dim": 0.5}])"),
       {"zone \"z\" (zones[0].schedule[0].dim): unknown key \"dim\" (a schedule period has from, to, brightness "
        "and fade)"}},
      {Zone(R"(, "outputs": [{"ola": 1, "ola": 2}])"),
       {"zone \"z\" (zones[0].outputs[0].ola): \"ola\" is given more than once"}},
      {Zone(R"(, "settings": {"Scale": "0.1", "Scale": "0.2"})"),
       {"zone \"z\" (zones[0].settings.Scale): \"Scale\" is given more than once"}},
  });
}

// The look is the plug-in, preset and settings of a zone or playlist entry. Here just its form is
// checked, not whether its files exist.
TEST(ShowFile, ChecksTheLook) {
  ExpectFaults({
      {R"({"zones": [{"name": "z", "layout": "strip:4", "plugin": "my mode"}]})",
       {"zone \"z\" (zones[0].plugin): the plug-in name \"my mode\" must be letters, digits, '-', '_' or '.' (a "
        "plug-in file is named with a '/' or \".so\")"}},
      {R"({"zones": [{"name": "z", "layout": "strip:4", "plugin": "a\u0000.so"}]})",
       {"zone \"z\" (zones[0].plugin): plugin must not hold a NUL character"}},
      {Zone(R"(, "preset": "")"), {"zone \"z\" (zones[0].preset): preset must not be empty"}},
      {Zone(R"(, "settings": ["Scale=1"])"),
       {"zone \"z\" (zones[0].settings): settings must be an object of \"NAME\": \"VALUE\", not an array"}},
      {Zone(R"(, "settings": {"Color Mode": {"a": 1}, "": "1", "Scale": null})"),
       {"zone \"z\" (zones[0].settings[\"Color Mode\"]): setting \"Color Mode\" must be a string, a number or true "
        "or false, not an object",
        "zone \"z\" (zones[0].settings[\"\"]): a setting's name must not be empty",
        "zone \"z\" (zones[0].settings.Scale): setting \"Scale\" must be a string, a number or true or false, not "
        "null"}},
  });
}

// Independent faults of one output are listed together, as for gamma, brightness and order, and
// faults of later outputs follow.
TEST(ShowFile, ChecksOutputsAsSendDoes) {
  // 2147483648 is one past the highest universe. Watts and volts are checked singly and then as a
  // current: 1e9 W is over the limit for watts, while 1e7 W at 0.5 V passes both single checks but
  // makes 2e7 A, far above 100000 A. That second fault is placed on watts, since the show has no
  // "amps" key to point to.
  ExpectFaults({
      {Zone(R"(, "outputs": [{"opc": "h:1", "ola": 1}, {"gamma": 2}])"),
       {"zone \"z\" (zones[0].outputs[0]): an output is \"opc\" or \"ola\", not both",
        "zone \"z\" (zones[0].outputs[1]): an output needs \"opc\": \"HOST:PORT[/CHANNEL]\" or \"ola\": UNIVERSE"}},
      {Zone(R"(, "outputs": [{"opc": "h:0"}, {"opc": 7890}])"),
       {"zone \"z\" (zones[0].outputs[0].opc): Open Pixel Control address \"h:0\": the port must be a number from "
        "1 to 65535 (expected HOST:PORT/CHANNEL, e.g. 127.0.0.1:7890/0)",
        "zone \"z\" (zones[0].outputs[1].opc): opc must be a string, not a number"}},
      {Zone(R"(, "outputs": [{"ola": -1}, {"ola": 2147483648}, {"ola": 1.5}])"),
       {"zone \"z\" (zones[0].outputs[0].ola): ola -1 is out of range: it must be a whole number from 0 to "
        "2147483647",
        "zone \"z\" (zones[0].outputs[1].ola): ola 2147483648 is out of range: it must be a whole number from 0 "
        "to 2147483647",
        "zone \"z\" (zones[0].outputs[2].ola): ola 1.5 is out of range: it must be a whole number from 0 to "
        "2147483647"}},
      {Zone(R"(, "outputs": [{"ola": 1, "ola_port": 0}, {"opc": "h", "ola_port": 9010}])"),
       {"zone \"z\" (zones[0].outputs[0].ola_port): ola_port 0 is out of range: it must be a whole number from 1 "
        "to 65535",
        "zone \"z\" (zones[0].outputs[1].ola_port): \"ola_port\" belongs to an \"ola\" output"}},
      {Zone(R"(, "outputs": [{"ola": 1, "gamma": 0, "brightness": 1.5, "order": "RGBW"}, {"ola": 9, "gamma": 11}])"),
       {"zone \"z\" (zones[0].outputs[0].gamma): gamma 0 is out of range: it must be above 0 and at most 10",
        "zone \"z\" (zones[0].outputs[0].brightness): brightness 1.5 is out of range: it must be from 0 to 1",
        "zone \"z\" (zones[0].outputs[0].order): unknown colour order \"RGBW\": use RGB, GRB, BGR, RBG, GBR or BRG",
        "zone \"z\" (zones[0].outputs[1].gamma): gamma 11 is out of range: it must be above 0 and at most 10"}},
      {Zone(R"(, "outputs": [{"ola": 1, "power": {"amps": 1, "watts": 5}}, {"ola": 5, "power": {}},
                             {"ola": 9, "power": {"watts": 5}}, {"ola": 13, "power": {"watts": 1e9, "volts": 5}}])"),
       {"zone \"z\" (zones[0].outputs[0].power): power is \"amps\", or \"watts\" and \"volts\", not both",
        "zone \"z\" (zones[0].outputs[1].power): power needs \"amps\", or \"watts\" and \"volts\"",
        "zone \"z\" (zones[0].outputs[2].power.volts): \"volts\" is missing",
        "zone \"z\" (zones[0].outputs[3].power.watts): watts 1000000000 is out of range: it must be above 0 and at "
        "most 100000000"}},
      {Zone(R"(, "outputs": [{"ola": 1, "power": {"watts": 1e7, "volts": 0.5}},
                             {"ola": 5, "power": {"amps": 0, "ma_per_channel": 0, "ma_idle": -1}}])"),
       // As the power limit words them.
       {"zone \"z\" (zones[0].outputs[0].power.watts): power budget 2e+07 A is out of range: it must be above 0 and "
        "at most 100000 (watts / volts)",
        "zone \"z\" (zones[0].outputs[1].power.amps): power budget 0 A is out of range: it must be above 0 and at "
        "most 100000",
        "zone \"z\" (zones[0].outputs[1].power.ma_per_channel): draw per channel 0 mA is out of range: it must be "
        "above 0 and at most 10000",
        "zone \"z\" (zones[0].outputs[1].power.ma_idle): idle draw per light -1 mA is out of range: it must be "
        "from 0 to 10000"}},
  });
}

// A zone split over hosts: its shares as light ranges that do not overlap,
// and each output naming the one host that sends it.
TEST(ShowFile, ChecksTheHostsOfASplitZone) {
  // Shares are inclusive: 0-2 and 2-3 both hold light 2 and overlap, while 0-1 and 2-3 meet
  // without a fault. The highest index is 4194303, so 4194304 is the first one refused. "9-9" is a
  // good range of one light, and the fault there is the host's name. That light 9 is past the 4
  // lights of the zone goes unsaid, because the light count is known only once the layout is
  // loaded. Shares that are refused take no part in the overlap check.
  ExpectFaults({
      {Zone(R"(, "hosts": {"a": "0-1", "b": "2-3"}, "outputs": [{"opc": "h:1", "host": "a"}, {"ola": 1, "host": "b"}])"),
       {}},
      // An output of a zone every host renders may still be sent by one.
      {Zone(R"(, "outputs": [{"opc": "h:1", "host": "a"}])"), {}},
      {Zone(R"(, "hosts": {"a": "0-1", "b": "2-3"}, "outputs": [{"opc": "h:1"}, {"ola": 1, "host": "c"}])"),
       {"zone \"z\" (zones[0].outputs[0]): an output of a zone split over hosts needs \"host\": the host that sends "
        "it (one of \"a\", \"b\")",
        "zone \"z\" (zones[0].outputs[1].host): host \"c\" has no share of the zone (its hosts are \"a\", \"b\")"}},
      // A faulty output is not told to name its host as well.
      {Zone(R"(, "hosts": {"a": "0-3"}, "outputs": [{"opc": "h:1", "host": "a", "gama": 2}])"),
       {"zone \"z\" (zones[0].outputs[0].gama): unknown key \"gama\" (an output has opc, ola, ola_port, gamma, order, "
        "brightness, power and host)"}},
      {Zone(R"(, "hosts": {"a": "0-2", "b": "2-3", "c": "3-1", "d": "x", "e": "-1-2", "f": 5, "g/h": "9-9",
                           "i": "4194304-4194304", "j": "1 - 2"})"),
       {"zone \"z\" (zones[0].hosts.b): lights 2-3 overlap lights 0-2 of host \"a\": each light is sent by one host",
        "zone \"z\" (zones[0].hosts.c): share \"3-1\" is not a range of lights: use \"FIRST-LAST\", light indexes from "
        "0 to 4194303 with FIRST at most LAST, e.g. \"0-99\"",
        "zone \"z\" (zones[0].hosts.d): share \"x\" is not a range of lights: use \"FIRST-LAST\", light indexes from "
        "0 to 4194303 with FIRST at most LAST, e.g. \"0-99\"",
        "zone \"z\" (zones[0].hosts.e): share \"-1-2\" is not a range of lights: use \"FIRST-LAST\", light indexes "
        "from 0 to 4194303 with FIRST at most LAST, e.g. \"0-99\"",
        "zone \"z\" (zones[0].hosts.f): f must be a string, not a number",
        "zone \"z\" (zones[0].hosts[\"g/h\"]): g/h \"g/h\" cannot be an MQTT topic level (empty, or with / + or #)",
        "zone \"z\" (zones[0].hosts.i): share \"4194304-4194304\" is not a range of lights: use \"FIRST-LAST\", light "
        "indexes from 0 to 4194303 with FIRST at most LAST, e.g. \"0-99\"",
        "zone \"z\" (zones[0].hosts.j): share \"1 - 2\" is not a range of lights: use \"FIRST-LAST\", light indexes "
        "from 0 to 4194303 with FIRST at most LAST, e.g. \"0-99\""}},
      {Zone(R"(, "hosts": {}, "outputs": [{"ola": 1, "host": ""}])"),
       {"zone \"z\" (zones[0].hosts): hosts must name at least one host, e.g. {\"a\": \"0-99\", \"b\": \"100-199\"}",
        "zone \"z\" (zones[0].outputs[0].host): host \"\" cannot be an MQTT topic level (empty, or with / + or #)"}},
      {Zone(R"(, "hosts": ["a"])"), {"zone \"z\" (zones[0].hosts): hosts must be an object of \"HOST\": \"FIRST-LAST\", "
                                     "not an array"}},
      {Zone(R"(, "hosts": {"a": "0-1", "a": "2-3"})"), {"zone \"z\" (zones[0].hosts.a): \"a\" is given more than once"}},
  });
}

// A fade is bounded by the time it runs in: a playlist entry's by the entry's own seconds, a
// schedule period's by half the period.
TEST(ShowFile, ChecksPlaylistsAndSchedules) {
  // The longest entry is 366 * 86400 = 31622400 seconds. 23:00 to 01:00 lasts 7200 s, half of it
  // is 3600 s, and a fade of 3601 is a second too long. In the last case 00:30 to 02:00 shares
  // half an hour with the period across midnight, and 16:00 to 17:31 shares one minute with 17:30
  // to 23:00. An overlap is reported once, on the later of the two entries in the file.
  ExpectFaults({
      {Zone(R"(, "playlist": [{"seconds": 5}, {"preset": "a.json"}, {"preset": "a.json", "seconds": 0}])"),
       {"zone \"z\" (zones[0].playlist[0]): an entry needs \"preset\", \"settings\" or \"plugin\"",
        "zone \"z\" (zones[0].playlist[1].seconds): \"seconds\" is missing",
        "zone \"z\" (zones[0].playlist[2].seconds): seconds 0 is out of range: it must be above 0 and at most "
        "31622400 (366 days)"}},
      {Zone(R"(, "playlist": [{"preset": "a.json", "seconds": 10, "fade": 10.5}, {"plugin": "b", "seconds": 1, "fade": -1}])"),
       {"zone \"z\" (zones[0].playlist[0].fade): fade 10.5 is out of range: it must be from 0 to 10 (the entry's "
        "seconds)",
        "zone \"z\" (zones[0].playlist[1].fade): fade -1 is out of range: it must be from 0 to 1 (the entry's "
        "seconds)"}},
      {Zone(R"(, "playlist": "warm.json")"), {"zone \"z\" (zones[0].playlist): playlist must be an array, not a string"}},
      {Zone(R"(, "schedule": [{"from": "7:30", "to": "23:00"}, {"to": "01:00"}, {"from": "17:00", "to": "17:00"}])"),
       {"zone \"z\" (zones[0].schedule[0].from): from \"7:30\" is not a time of day: use HH:MM, 00:00 to 23:59",
        "zone \"z\" (zones[0].schedule[1].from): \"from\" is missing",
        "zone \"z\" (zones[0].schedule[2].to): ends when it starts (17:00)"}},
      {Zone(R"(, "schedule": [{"from": "23:00", "to": "01:00", "fade": 3601, "brightness": 1.5}])"),
       {"zone \"z\" (zones[0].schedule[0].brightness): brightness 1.5 is outside 0 to 1",
        "zone \"z\" (zones[0].schedule[0].fade): fade 3601 s is longer than half of 23:00 to 01:00 (3600 s)"}},
      // The schedule's own checks: periods may meet (23:00) but not overlap,
      // also across midnight.
      {Zone(R"(, "schedule": [{"from": "17:30", "to": "23:00"}, {"from": "23:00", "to": "01:00"},
                              {"from": "00:30", "to": "02:00"}, {"from": "16:00", "to": "17:31"}])"),
       {"zone \"z\" (zones[0].schedule[2]): 00:30 to 02:00 overlaps 23:00 to 01:00",
        "zone \"z\" (zones[0].schedule[3]): 16:00 to 17:31 overlaps 17:30 to 23:00"}},
  });
}

TEST(ShowFile, BoundsSizesAndCounts) {
  std::string zones;
  // From 0 to 64 inclusive makes 65 elements, one over the limit. The comma goes before each
  // element but the first, because JSON allows none at the end.
  for (int i = 0; i <= 64; ++i) zones += std::string(i ? "," : "") + "{}";
  std::string outputs;
  for (int i = 0; i <= 64; ++i) outputs += std::string(i ? "," : "") + "{\"ola\": 1}";
  // An oversized array gives its count as the one fault: the 65 empty zones are not also reported
  // for their missing names, layouts and plug-ins. The size of the text is likewise checked before
  // parsing, as a text of blanks would otherwise be reported as invalid JSON.
  ExpectFaults({
      {R"({"zones": [)" + zones + "]}", {"zones: zones has 65 elements, more than the limit of 64"}},
      {Zone(R"(, "outputs": [)" + outputs + "]"),
       {"zone \"z\" (zones[0].outputs): outputs has 65 elements, more than the limit of 64"}},
      {std::string(host::show::kMaxShowBytes + 1, ' '), {"the show is larger than 1048576 bytes"}},
  });
  // Past 100 faults the rest are counted, not listed.
  std::string many;
  // 64 zones are still within the limit, so each one is read and gives three faults: empty name,
  // empty layout, missing plug-in. That is 64 * 3 = 192, of which 100 are listed and 92 counted in
  // a last line, making 101 entries.
  for (int i = 0; i < 64; ++i) many += std::string(i ? "," : "") + R"({"name": "", "layout": ""})";
  const std::vector<std::string> faults = Faults(R"({"zones": [)" + many + "]}");
  // An ASSERT, since faults[100] below would read past the end of a shorter list.
  ASSERT_EQ(faults.size(), 101u);
  EXPECT_EQ(faults[0], "zones[0].name: the name must not be empty");
  EXPECT_EQ(faults[100], "and 92 more faults");
}

TEST(ShowFile, ReadsEveryValueAndTheDefaults) {
  // The values differ from the defaults checked at the end of this test, so a key that is read but
  // dropped does not pass unnoticed. Paths come in three forms, relative, absolute and with "..",
  // to show how each is joined to "/srv/show".
  const ShowPlan plan = ParseShow(R"({
    "fps": 50, "timezone": "Europe/Berlin", "epoch": "2026-01-01T00:00:00.250Z", "restart_at": "06:30",
    "leader": "stage-left", "mqtt": {"url": "mqtts://broker:8883", "prefix": "modehost/facade", "username": "u",
                                     "password_file": "secret/password", "ca_file": "/etc/ca.pem", "margin_ms": 600},
    "presets": "presets/", "studio": {"token_file": "/etc/modehost/token",
                                      "tls": {"cert_file": "tls/studio.crt", "key_file": "/etc/studio.key"}},
    "zones": [
      {"name": "facade", "layout": "facade.csv + strip:3", "plugin": "plasma", "preset": "warm.json",
       "settings": {"Scale": 0.3, "Mirror": true, "Title": "x"},
       "outputs": [{"opc": "10.0.0.9:7890/1", "gamma": 2.2, "order": "grb", "brightness": 0.8,
                    "power": {"watts": 50, "volts": 5, "ma_idle": 1}},
                   {"ola": 11, "ola_port": 9011}],
       "playlist": [{"preset": "../looks/a.json", "seconds": 600, "fade": 5},
                    {"plugin": "/opt/modes/other.so", "settings": {"Count": "4"}, "seconds": 300}],
       "schedule": [{"from": "23:00", "to": "01:00", "brightness": 0.4, "fade": 60}]},
      {"name": "tree", "layout": "ring:10", "plugin": "modes/tree.so"}
    ]})",
                                  "/srv/show");
  EXPECT_EQ(plan.fps, 50u);
  EXPECT_EQ(plan.timezone, "Europe/Berlin");
  // 2026-01-01 is 20454 days after 1970-01-01: 20454 * 86400 = 1767225600 seconds, then in
  // milliseconds with the .250 added.
  EXPECT_EQ(plan.epochMs, 1767225600250);
  // Times of day are kept as minutes after midnight, here 390.
  EXPECT_EQ(plan.restartMinute, 6 * 60 + 30);
  EXPECT_EQ(plan.folder, "/srv/show");
  EXPECT_EQ(plan.leader, "stage-left");
  // The folder is put in front of the name and the rest is left as written, including the slash at
  // the end. The absolute paths below stay as they are.
  EXPECT_EQ(plan.presets, "/srv/show/presets/");
  EXPECT_EQ(plan.studioTokenFile, "/etc/modehost/token");
  EXPECT_EQ(plan.studioCertFile, "/srv/show/tls/studio.crt");
  EXPECT_EQ(plan.studioKeyFile, "/etc/studio.key");
  ASSERT_TRUE(plan.mqtt.has_value());
  // Compared as a whole, in the order url, prefix, username, password file, CA file and margin.
  // The relative password file is joined to the show's folder, the absolute CA file is not.
  EXPECT_EQ(*plan.mqtt, (host::show::MqttPlan{"mqtts://broker:8883", "modehost/facade", "u",
                                               "/srv/show/secret/password", "/etc/ca.pem", 600}));
  ASSERT_EQ(plan.zones.size(), 2u);
  const host::show::ZonePlan& facade = plan.zones[0];
  EXPECT_EQ(facade.layout, "facade.csv + strip:3");  // read later, from the folder
  EXPECT_EQ(facade.look.plugin, "plasma");             // an installed plug-in's name
  EXPECT_EQ(facade.look.preset, "/srv/show/warm.json");
  // Numbers and booleans are turned into text, since a setting's value is a string in the plan:
  // 0.3 has to come out as "0.3", not with the digits of its binary value. The list keeps the
  // file's order, which is not alphabetical here.
  const host::show::SettingList settings{{"Scale", "0.3"}, {"Mirror", "true"}, {"Title", "x"}};
  EXPECT_EQ(facade.look.settings, settings);
  ASSERT_EQ(facade.outputs.size(), 2u);
  const host::show::OutputPlan& opc = facade.outputs[0];
  EXPECT_EQ(opc.kind, host::show::OutputPlan::Kind::kOpc);
  EXPECT_EQ(opc.opc, "10.0.0.9:7890/1");
  EXPECT_EQ(opc.gamma, 2.2);
  // Written "grb" in the show; the plan holds the order in capitals.
  EXPECT_EQ(opc.order, "GRB");
  EXPECT_EQ(opc.brightness, 0.8);
  ASSERT_TRUE(opc.power.has_value());
  // The plan keeps a current, whichever way the show gives the budget: 50 W / 5 V = 10 A.
  EXPECT_EQ(opc.power->amps, 10.0);
  // The show does not give ma_per_channel, so this is the default.
  EXPECT_EQ(opc.power->maPerChannel, 20.0);
  EXPECT_EQ(opc.power->maIdle, 1.0);
  const host::show::OutputPlan& ola = facade.outputs[1];
  EXPECT_EQ(ola.kind, host::show::OutputPlan::Kind::kOla);
  EXPECT_EQ(ola.universe, 11u);
  EXPECT_EQ(ola.olaPort, 9011);
  // The second output sets no colour or power values, so these are the defaults: values unchanged,
  // full brightness, RGB and no power limit.
  EXPECT_EQ(ola.gamma, 1.0);
  EXPECT_EQ(ola.brightness, 1.0);
  EXPECT_EQ(ola.order, "RGB");
  EXPECT_FALSE(ola.power.has_value());
  ASSERT_EQ(facade.playlist.size(), 2u);
  EXPECT_EQ(facade.playlist[0].look.plugin, "");  // the zone's
  // The ".." is kept rather than resolved, so the path still shows what the file said.
  EXPECT_EQ(facade.playlist[0].look.preset, "/srv/show/../looks/a.json");
  EXPECT_EQ(facade.playlist[0].seconds, 600.0);
  EXPECT_EQ(facade.playlist[0].fade, 5.0);
  EXPECT_EQ(facade.playlist[1].look.plugin, "/opt/modes/other.so");
  EXPECT_EQ(facade.playlist[1].fade, 0.0);
  ASSERT_EQ(facade.schedule.size(), 1u);
  // Start and end in minutes, brightness, then the fade in seconds. An end (60) below the start
  // (1380) marks a period that runs across midnight.
  EXPECT_EQ(facade.schedule[0], (host::show::SchedulePeriod{23 * 60, 60, 0.4, 60}));
  // The slash and the ".so" make this a file, joined to the folder, whereas the bare name "plasma"
  // above was left alone.
  EXPECT_EQ(plan.zones[1].look.plugin, "/srv/show/modes/tree.so");
  EXPECT_TRUE(plan.zones[1].outputs.empty());
  EXPECT_TRUE(plan.zones[1].schedule.empty());

  // The smallest show that is accepted: one zone with its three required keys. What it does not
  // mention must come out as the defaults.
  const ShowPlan defaults = ParseShow(R"({"zones": [{"name": "z", "layout": "strip:4", "plugin": "p.so"}]})", ".");
  EXPECT_EQ(defaults.fps, 40u);
  EXPECT_EQ(defaults.timezone, "");
  // 2000-01-01T00:00:00Z, the same instant that the ShowTimes test spells out.
  EXPECT_EQ(defaults.epochMs, 946684800000);
  // Noon, as minutes after midnight.
  EXPECT_EQ(defaults.restartMinute, 12 * 60);
  EXPECT_EQ(defaults.leader, "");
  EXPECT_FALSE(defaults.mqtt.has_value());
  EXPECT_EQ(defaults.zones[0].look.plugin, "./p.so");
}

// The show's folder, not the working directory, is where relative names start.
TEST(ShowFile, ReadsPathsFromTheShowFilesFolder) {
  const TempDir dir;
  // The layout, plug-in and preset are not created: ReadShowFile opens the show alone and works
  // out the paths of the rest.
  test_support::WriteFile(dir / "show.json",
                       R"({"zones": [{"name": "z", "layout": "lights.csv", "plugin": "../modes/p.so",
                                      "preset": "look.json"}]})");
  const ShowPlan plan = host::show::ReadShowFile(dir / "show.json");
  EXPECT_EQ(plan.folder, dir.path());
  EXPECT_EQ(plan.zones[0].look.plugin, dir.path() + "/../modes/p.so");
  EXPECT_EQ(plan.zones[0].look.preset, dir.path() + "/look.json");
  // A bare file name has no folder part and gives ".", so that joining makes "./p.so"; an empty
  // folder would make "/p.so", a path from the root. A file in the root itself must give "/" and
  // not an empty string.
  EXPECT_EQ(host::show::FolderOf("show.json"), ".");
  EXPECT_EQ(host::show::FolderOf("/show.json"), "/");
  EXPECT_EQ(host::show::FolderOf("a/b/show.json"), "a/b");
  // A show that cannot be opened is reported by the same exception type as a faulty one, so a
  // caller has one type to catch.
  EXPECT_THROW_MSG(host::show::ReadShowFile(dir / "none.json"), ShowError, "cannot be opened");
}

// What an accepted show writes back reads back to the same plan, and
// writing that again gives the same text.
TEST(ShowFile, WritesBackWhatReadsTheSame) {
  // The long show collects values that are easily lost in writing: zeros such as universe 0,
  // margin_ms 0 and restart_at 00:00, an epoch one millisecond after 1970, and fractions such as
  // 0.1 and 1e-3. 100 W at 3 V is 33.33... A, which has no finite decimal form, so the power limit
  // must not be rounded on the way. The folders ".", a relative one and "/" test how paths are
  // written back.
  const std::vector<std::pair<std::string, std::string>> shows = {
      {R"({"zones": [{"name": "z", "layout": "strip:4", "plugin": "p.so"}]})", "."},
      {R"({"fps": 25, "timezone": "UTC", "epoch": "1970-01-01T00:00:00.001Z", "restart_at": "00:00",
           "leader": "a", "mqtt": {"url": "mqtt://[::1]", "prefix": "p", "password_file": "../pw", "margin_ms": 0},
           "presets": "looks", "studio": {"token_file": "../token", "tls": {"cert_file": "c.pem", "key_file": "/k"}},
           "zones": [{"name": "a", "layout": "lights.csv,at=1,2", "plugin": "/abs/m.so", "preset": "../p.json",
                      "settings": {"B": "2", "A": "1", "Color 1": "#FF0000"},
                      "outputs": [{"opc": "[::1]:7890/3", "gamma": 2.2, "brightness": 0.1, "order": "bgr",
                                   "power": {"watts": 100, "volts": 3, "ma_per_channel": 12.5}},
                                  {"ola": 0, "ola_port": 1}],
                      "playlist": [{"plugin": "other", "seconds": 0.1, "fade": 0.1},
                                   {"settings": {"Speed": 1e-3}, "seconds": 31622400}],
                      "schedule": [{"from": "23:59", "to": "00:00", "fade": 30}]},
                     {"name": "b", "layout": "grid:2x2", "plugin": "sub/dir/m.so", "outputs": []},
                     {"name": "c", "layout": "strip:9", "plugin": "m.so", "hosts": {"y": "5-8", "x": "0-4"},
                      "outputs": [{"opc": "h:1", "host": "x"}, {"ola": 3, "host": "y"}]}]})",
       "shows/evening"},
      {R"({"zones": [{"name": "z", "layout": "strip:4", "plugin": "m.so", "preset": "/p.json"}]})", "/"},
  };
  for (const auto& [json, folder] : shows) {
    SCOPED_TRACE(json);
    // The written text is read with the same folder as the first, because relative names in it
    // mean something only together with that folder.
    const ShowPlan plan = ParseShow(json, folder);
    const std::string written = host::show::WriteShow(plan);
    // Declared outside the macro so that the plan is still there for the comparisons below. If the
    // written text is refused, the ASSERT ends the test and prints that text.
    ShowPlan again;
    ASSERT_NO_THROW(again = ParseShow(written, folder)) << written;
    // Compared field by field so that a failure names the field. A field added to ShowPlan needs
    // its own line here, or its loss in writing goes unnoticed.
    EXPECT_EQ(again.fps, plan.fps);
    EXPECT_EQ(again.timezone, plan.timezone);
    EXPECT_EQ(again.epochMs, plan.epochMs);
    EXPECT_EQ(again.restartMinute, plan.restartMinute);
    EXPECT_EQ(again.folder, plan.folder);
    EXPECT_EQ(again.leader, plan.leader);
    EXPECT_EQ(again.mqtt, plan.mqtt);
    EXPECT_EQ(again.presets, plan.presets);
    EXPECT_EQ(again.studioTokenFile, plan.studioTokenFile);
    EXPECT_EQ(again.studioCertFile, plan.studioCertFile);
    EXPECT_EQ(again.studioKeyFile, plan.studioKeyFile);
    EXPECT_EQ(again.zones, plan.zones) << written;
    // The second writing is compared with the first and not with the original JSON, which may
    // differ in form: "bgr" is read as "BGR", and watts and volts become a current.
    EXPECT_EQ(host::show::WriteShow(again), written);
  }
}

// The parsers return false for bad text instead of throwing, and give the value through their
// second argument.
TEST(ShowTimes, InstantsAndTimesOfDayAreStrict) {
  struct Instant {
    const char* text;
    int64_t ms;
  };
  // These run from the first instant accepted to the last, the final millisecond of year 9999,
  // where a four-digit year ends. 2000-01-01 is 10957 days * 86400 seconds * 1000 = 946684800000.
  for (const Instant& c : {Instant{"1970-01-01T00:00:00Z", 0}, Instant{"2000-01-01T00:00:00Z", 946684800000},
                           Instant{"2024-02-29T12:34:56.789Z", 1709210096789},
                           Instant{"9999-12-31T23:59:59.999Z", host::show::kLastInstantMs}}) {
    SCOPED_TRACE(c.text);
    // Starts at -1 because the first case expects 0: a parser that returned true without storing a
    // value would otherwise pass it.
    int64_t ms = -1;
    EXPECT_TRUE(host::show::ParseInstant(c.text, ms));
    EXPECT_EQ(ms, c.ms);
    // Formatting must give back the very same text, so the fraction is left out at zero
    // milliseconds and written with three digits otherwise.
    EXPECT_EQ(host::show::FormatInstant(c.ms), c.text);
  }
  // Each text breaks one rule: before 1970, a day that 2023 lacks, hour 24, second 60, an offset
  // in place of Z, a small z, a blank for the T, a month of one digit, a fraction of one digit,
  // and no text at all.
  for (const char* bad : {"1969-12-31T23:59:59Z", "2023-02-29T00:00:00Z", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:60Z", "2026-01-01T00:00:00+01:00", "2026-01-01T00:00:00z",
                          "2026-01-01 00:00:00Z", "2026-1-01T00:00:00Z", "2026-01-01T00:00:00.5Z", ""}) {
    int64_t ms = 0;
    EXPECT_FALSE(host::show::ParseInstant(bad, ms)) << bad;
  }
  int minute = -1;
  EXPECT_TRUE(host::show::ParseTimeOfDay("23:59", minute));
  // 23 * 60 + 59, the last minute of the day; 24:00 below is refused.
  EXPECT_EQ(minute, 1439);
  // Two digits, a colon and two digits are required. "+1:00" has the right length and its colon in
  // the right place, so it is caught only if each digit is checked; a number parser that takes a
  // sign would read it as one o'clock.
  for (const char* bad : {"24:00", "7:30", "07:3", "07-30", "07:60", " 07:30", "+1:00"}) {
    EXPECT_FALSE(host::show::ParseTimeOfDay(bad, minute)) << bad;
  }
}

}  // namespace
