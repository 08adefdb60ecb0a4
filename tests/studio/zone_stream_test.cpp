// Each zone's own frame stream, and the view as sent: a zone's packets are
// byte for byte its part of the whole show's packets of the same frame; the
// streams share the viewers' places; the view as sent is, byte for byte,
// what the chosen output puts on the wire (a real OPC listener's bytes).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/send/ColorCorrection.h"
#include "tests/send/FakeController.h"
#include "tests/serve/StudioClient.h"
#include "tests/studio/LiveShow.h"
#include "tests/support/HeldPort.h"

namespace {

using nlohmann::json;
using serve_test::Eventually;
using serve_test::Get;
using serve_test::Post;
using studio_test::Json;
using studio_test::LiveShow;
using studio_test::NextFrame;
using studio_test::TwoZones;

// Raw packets of a stream by frame number.
std::map<uint64_t, std::string> Packets(serve_test::StreamReader& reader, std::size_t count) {
  std::map<uint64_t, std::string> packets;
  for (std::size_t i = 0; i < 4 * count && packets.size() < count; ++i) {
    const auto m = reader.Next();
    if (m.bytes.empty()) break;
    serve_test::StreamFrame f;
    if (m.binary && serve_test::ParseFrame(m.bytes, f)) packets[f.number] = m.bytes;
  }
  return packets;
}

// The packet the zone's stream must send for a whole-show packet: the same
// header with the zone's count (its lights, once or twice as the whole
// holds them), then the zone's lights of each copy.
std::string ZonePart(const std::string& whole, std::size_t total, std::size_t offset, std::size_t lights,
                     std::size_t copies) {
  std::string part = whole.substr(0, 12);
  for (int i = 0; i < 4; ++i) part += static_cast<char>(((copies * lights) >> (8 * i)) & 0xFF);
  for (std::size_t c = 0; c < copies; ++c) part += whole.substr(16 + 3 * (c * total + offset), 3 * lights);
  return part;
}

TEST(ZoneStreams, AZonesPacketsAreItsPartOfTheWholeShowsPacketsByteForByte) {
  const test_support::HeldPort nobody;  // the door's output: refused, the preview does not care
  host::show::ShowPlan plan = TwoZones();
  host::show::OutputPlan opc;
  opc.opc = "127.0.0.1:" + std::to_string(nobody.port());
  opc.gamma = 2.2;
  plan.zones[1].outputs.push_back(opc);
  LiveShow live(plan);
  const uint16_t port = live.port();
  serve_test::StreamReader whole(port);
  serve_test::StreamReader wall(port, "", "/api/zones/wall/frames");
  serve_test::StreamReader door(port, "", "/api/zones/door/frames");
  ASSERT_TRUE(whole.open() && wall.open() && door.open());

  struct Zone {
    serve_test::StreamReader* reader;
    std::size_t offset, lights;
  };
  const std::vector<Zone> zones = {{&wall, 0, 32}, {&door, 32, 5}};
  // As rendered, then with the view as sent after each zone's lights.
  for (const std::size_t copies : {1u, 2u}) {
    if (copies == 2) {
      ASSERT_EQ(Post(port, "/api/preview", R"({"as_sent": true})").status, 200);
    }
    std::size_t compared = 0, differ = 0;
    ASSERT_TRUE(Eventually([&] {
      const auto all = Packets(whole, 20);
      for (const Zone& z : zones) {
        for (const auto& [number, bytes] : Packets(*z.reader, 20)) {
          const auto same = all.find(number);
          if (same == all.end() || same->second.size() != 16 + 3 * 37 * copies) continue;
          differ += bytes != ZonePart(same->second, 37, z.offset, z.lights, copies);
          ++compared;
        }
      }
      return differ > 0 || compared >= 10;
    }));
    EXPECT_EQ(differ, 0u) << "of " << compared << " packets, with " << copies << " copies";
  }
}

TEST(ZoneStreams, EveryStreamSharesTheViewersPlacesAndAnUnknownZoneHasNone) {
  host::studio::ShowStudioOptions options;
  options.limits.maxClients = 2;
  LiveShow live(TwoZones(), options);
  const uint16_t port = live.port();
  serve_test::StreamReader whole(port);
  serve_test::StreamReader door(port, "", "/api/zones/door/frames");
  ASSERT_TRUE(whole.open() && door.open());
  serve_test::StreamReader third(port, "", "/api/zones/wall/frames");
  EXPECT_FALSE(third.open());
  EXPECT_EQ(Json(Get(port, "/api/zones/wall/frames"))["error"], "/api/zones/wall/frames is a WebSocket");
  EXPECT_EQ(Post(port, "/api/zones/wall/frames", "").status, 405);
  const auto unknown = Get(port, "/api/zones/roof/frames");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(Json(unknown)["error"], "no zone is called \"roof\"");
}

// OPC data as RGB, from the output's byte order.
std::vector<uint8_t> AsRgb(const std::vector<uint8_t>& wire, host::send::ColorOrder order) {
  // Where red, green and blue sit in a light's three bytes.
  std::array<int, 3> at{0, 1, 2};
  if (order == host::send::ColorOrder::kGrb) at = {1, 0, 2};
  if (order == host::send::ColorOrder::kBgr) at = {2, 1, 0};
  std::vector<uint8_t> rgb(wire.size());
  for (std::size_t i = 0; i + 2 < wire.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) rgb[i + c] = wire[i + static_cast<std::size_t>(at[c])];
  }
  return rgb;
}

// The door sends to two controllers, each with its own corrections, one
// with a power budget below what the door draws; the view as sent shows
// the one chosen by name, its bytes those that arrive at it.
TEST(ZoneStreams, TheViewAsSentIsTheChosenOutputsBytesOnTheWire) {
  send_test::FakeController first, second;
  host::show::ShowPlan plan = TwoZones();
  host::show::OutputPlan a;
  a.opc = "127.0.0.1:" + std::to_string(first.port());
  a.brightness = 0.5;
  a.gamma = 2.2;
  a.order = "GRB";
  host::show::OutputPlan b;
  b.opc = "127.0.0.1:" + std::to_string(second.port()) + "/2";
  b.brightness = 0.9;
  b.gamma = 1.8;
  b.order = "BGR";
  b.power = host::show::PowerPlan{0.03, 20, 1};
  plan.zones[1].outputs = {a, b};
  LiveShow live(plan);
  const uint16_t port = live.port();
  ASSERT_EQ(Post(port, "/api/zones/door/control", R"({"brightness": 0.8})").status, 200);
  const json door = Json(Get(port, "/api/zones"))["zones"][1];
  ASSERT_EQ(door["outputs"].size(), 2u) << door.dump();
  const std::string nameA = door["outputs"][0], nameB = door["outputs"][1];
  EXPECT_EQ(door["sent_output"], nameA);

  serve_test::StreamReader reader(port, "", "/api/zones/door/frames");
  // The door's lights as sent, from its own stream.
  const auto asSent = [&] {
    const serve_test::StreamFrame f = NextFrame(reader);
    return f.lights == 10u ? std::vector<uint8_t>(f.rgb.begin() + 15, f.rgb.end()) : std::vector<uint8_t>{};
  };
  // The newest frame at a controller, in RGB.
  const auto onTheWire = [](send_test::FakeController& c, host::send::ColorOrder order) {
    c.Poll();
    return c.messages.empty() ? std::vector<uint8_t>{} : AsRgb(c.messages.back().data, order);
  };
  struct Choice {
    std::string body;
    send_test::FakeController* controller;
    host::send::ColorOrder order;
  };
  const std::vector<Choice> choices = {
      {R"({"as_sent": true})", &first, host::send::ColorOrder::kGrb},
      {R"({"as_sent": true, "output": ")" + nameB + "\"}", &second, host::send::ColorOrder::kBgr}};
  for (const auto& [body, controller, order] : choices) {
    const auto chosen = Post(port, "/api/zones/door/preview", body);
    ASSERT_EQ(chosen.status, 200) << chosen.body;
    std::vector<uint8_t> wire, shown;
    ASSERT_TRUE(Eventually([&, controller = controller, order = order] {
      wire = onTheWire(*controller, order);
      shown = asSent();
      return wire.size() == 15u && shown == wire;
    })) << body;
    EXPECT_NE(wire, std::vector<uint8_t>(15, 0));
  }
  EXPECT_EQ(Json(Get(port, "/api/zones"))["zones"][1]["sent_output"], nameB);
  // The budget limits B: dimmer than its correction alone would make it.
  std::vector<pixel> solid(5);
  for (pixel& p : solid) p.color = RGB_t{255, 128, 0};
  std::vector<uint8_t> unlimited;
  host::send::ColorCorrection({0.9 * 0.8, 1.8, host::send::ColorOrder::kRgb}).Apply(solid, unlimited);
  std::vector<uint8_t> limited;
  ASSERT_TRUE(Eventually([&] { return (limited = asSent()).size() == 15u; }));
  EXPECT_LT(limited[0], unlimited[0]);

  struct Refused {
    std::string path, body;
    int status;
    std::string error;
  };
  const std::vector<Refused> refused = {
      {"/api/zones/door/preview", R"({"as_sent": true, "output": "OPC 127.0.0.1:1"})", 400,
       "zone \"door\" has no output \"OPC 127.0.0.1:1\": its outputs are \"" + nameA + "\", \"" + nameB + "\""},
      {"/api/zones/wall/preview", R"({"as_sent": true, "output": "x"})", 400,
       "zone \"wall\" has no output \"x\": it has none here"},
      {"/api/zones/roof/preview", R"({"as_sent": true, "output": "x"})", 404, "no zone is called \"roof\""},
      {"/api/zones/door/preview", R"({"output": "x"})", 400,
       "the body must be {\"as_sent\": true or false, \"output\": NAME (optional)}"},
      {"/api/preview", R"({"as_sent": true, "output": "x"})", 400, "the body must be {\"as_sent\": true or false}"},
  };
  for (const Refused& r : refused) {
    const auto reply = Post(port, r.path, r.body);
    EXPECT_EQ(reply.status, r.status) << r.path << " " << r.body;
    EXPECT_EQ(Json(reply)["error"], r.error) << r.path << " " << r.body;
  }
  EXPECT_EQ(Json(Get(port, "/api/zones"))["zones"][1]["sent_output"], nameB);
}

}  // namespace
