/*
 * Tests Parameter, a record that holds a variant value, a kind, change callbacks and an optional
 * command. Text enters through from_string, which parses it according to the type the value
 * currently holds, and setValue then stores a changed value before running the callbacks in key
 * order. Commands are the exception: they refuse setValue, ignore from_string and run their action
 * through executeCommand. Most tests build a record with WithValue, register callbacks that log or
 * count, and then check both the stored value and the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Parameter.h"

#include "tests/support/ExpectThrowMsg.h"

namespace {

using Log = std::vector<std::string>;

// The log is captured by reference and must outlive the record holding the callback. The entry is
// captured by copy, so a temporary string is fine.
ChangeCallback LogAs(Log& log, const std::string& entry) {
  return [&log, entry](const Parameter&) { log.push_back(entry); };
}

// Assigns the fields directly instead of calling setValue, so no callback runs and the kind need
// not match the type of the value.
Parameter WithValue(ParameterKind kind, const ParameterValue& value) {
  Parameter p;
  p.name = "p";
  p.kind = kind;
  p.value = value;
  return p;
}

TEST(ParameterRecord, DefaultRecord) {
  const Parameter p;
  EXPECT_TRUE(p.name.empty());
  EXPECT_TRUE(p.group.empty());
  EXPECT_EQ(p.kind, ParameterKind::Label);
  EXPECT_EQ(p.min, 0.0);
  EXPECT_EQ(p.max, 0.0);
  EXPECT_TRUE(p.options.empty());
  EXPECT_FALSE(p.command);
  EXPECT_TRUE(p.commandOptions.empty());
  EXPECT_TRUE(p.admin);
  // The value starts as an int, so from_string on a default record would parse a number until
  // another type is stored.
  ASSERT_TRUE(p.value.is<int>());
  EXPECT_EQ(p.value.get<int>(), 0);
  EXPECT_TRUE(p.changeCallbacks.empty());
  EXPECT_EQ(static_cast<int>(ParameterKind::Options), 7);
}

// Callbacks run in byte order of their keys, not in order of registration. Uppercase sorts before
// lowercase, so "Creating..." and "Z" come before "a", "b" and "default...". Forcing an equal
// value runs the same full set as a real change.
TEST(ParameterSetValue, EqualValueRunsNothingUnlessForced) {
  Log log;
  Parameter p = WithValue(ParameterKind::Int, 3);
  p.RegisterForChange("b", LogAs(log, "b"));
  p.RegisterForChange("default_from_OnChange", LogAs(log, "default"));
  p.RegisterForChange("a", LogAs(log, "a"));
  p.RegisterForChange("Z", LogAs(log, "Z"));
  p.RegisterForChange("Creating_callbeacl_for_change_val_x", LogAs(log, "Creating"));

  p.setValue(3, false);
  EXPECT_TRUE(log.empty());
  p.setValue(3, true);
  EXPECT_EQ(log, (Log{"Creating", "Z", "a", "b", "default"}));
  log.clear();
  p.setValue(4, false);
  EXPECT_EQ(log, (Log{"Creating", "Z", "a", "b", "default"}));
  EXPECT_EQ(p.value.get<int>(), 4);
}

TEST(ParameterSetValue, EqualityNeedsSameAlternativeAndContent) {
  struct Case {
    ParameterValue current;
    ParameterValue next;
    bool change;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values of different types count as a change even when they would convert to each other, as
  // with 1 and true. Within one type the ordinary == decides: -0.0 equals 0.0, NaN never equals
  // itself, and a string with an extra null byte is longer and so different.
  const std::vector<Case> cases = {
      {1, 1, false},
      {1, true, true},
      {0, 0.0, true},
      {0.5, 0.5, false},
      {-0.0, 0.0, false},
      {nan, nan, true},
      {std::string("ab"), std::string("ab"), false},
      {std::string("ab"), std::string("ab\0", 3), true},
      {RGB_t{1, 2, 3}, RGB_t{1, 2, 3}, false},
      {RGB_t{1, 2, 3}, RGB_t{1, 2, 4}, true},
      {false, false, false},
      {false, true, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    int calls = 0;
    // Every case uses the String kind, which shows that the kind plays no part in the comparison.
    Parameter p = WithValue(ParameterKind::String, cases[i].current);
    p.RegisterForChange("k", [&calls](const Parameter&) { ++calls; });
    p.setValue(cases[i].next, false);
    EXPECT_EQ(calls, cases[i].change ? 1 : 0) << "case " << i;
    // After a change the record holds the type of the new value, so storing true over 1 turns an
    // int into a bool.
    EXPECT_EQ(p.value.which(), cases[i].next.which()) << "case " << i;
  }
}

TEST(ParameterSetValue, CallbackSeesTheNewValueOnTheRecordItself) {
  Parameter p = WithValue(ParameterKind::Float, 1.0);
  const Parameter* seen = nullptr;
  double seenValue = 0.0;
  p.RegisterForChange("k", [&](const Parameter& changed) {
    seen = &changed;
    seenValue = changed.value.get<double>();
  });
  p.setValue(2.5, false);
  // The callback gets the record by reference, not a copy, and the new value is already stored
  // when it runs.
  EXPECT_EQ(seen, &p);
  EXPECT_EQ(seenValue, 2.5);
}

TEST(ParameterSetValue, ThrowingCallbackKeepsValueAndStopsLaterOnes) {
  Log log;
  Parameter p = WithValue(ParameterKind::Int, 0);
  p.RegisterForChange("a", LogAs(log, "a"));
  p.RegisterForChange("b", [](const Parameter&) { throw std::logic_error("boom"); });
  p.RegisterForChange("c", LogAs(log, "c"));
  EXPECT_THROW_MSG(p.setValue(7, false), std::logic_error, "boom");
  // The value is stored before the callbacks run and is not rolled back when one throws. Here "a"
  // has run, "b" throws and "c" is never reached.
  EXPECT_EQ(p.value.get<int>(), 7);
  EXPECT_EQ(log, (Log{"a"}));

  // Registering an empty callback is accepted and replaces the old "b". It fails only when called,
  // with the same effect as a callback that throws.
  p.RegisterForChange("b", ChangeCallback());
  log.clear();
  EXPECT_THROW(p.setValue(8, false), std::bad_function_call);
  EXPECT_EQ(p.value.get<int>(), 8);
  EXPECT_EQ(log, (Log{"a"}));
}

TEST(ParameterSetValue, CallbacksMayEditTheCallbackMap) {
  Log log;
  Parameter p = WithValue(ParameterKind::Int, 0);
  // The run must work on the live map: with a copy taken beforehand, the erased "b" would still
  // run and the added "c" would not. Looking up the next entry before calling "a" would also
  // break, because "a" erases that entry.
  p.RegisterForChange("a", [&](const Parameter&) {
    log.push_back("a");
    p.changeCallbacks.erase("b");
    p.RegisterForChange("c", LogAs(log, "c"));
  });
  p.RegisterForChange("b", LogAs(log, "b"));
  p.setValue(1, false);
  EXPECT_EQ(log, (Log{"a", "c"}));
}

TEST(ParameterSetValue, ReRegisteringAKeyKeepsOnlyTheLaterCallback) {
  Log log;
  Parameter p = WithValue(ParameterKind::Int, 0);
  p.RegisterForChange("k", LogAs(log, "first"));
  p.RegisterForChange("k", LogAs(log, "second"));
  // A key holds one callback, so registering again must overwrite. A plain map insert would keep
  // the first one.
  EXPECT_EQ(p.changeCallbacks.size(), 1u);
  p.setValue(1, false);
  EXPECT_EQ(log, (Log{"second"}));
}

TEST(ParameterSetValue, AnyAlternativeIsAcceptedWhateverTheKind) {
  Parameter p = WithValue(ParameterKind::Int, 5);
  // setValue does not check the value against the kind. After this call the Int parameter holds a
  // string, so from_string stores "12abc" whole instead of parsing 12.
  p.setValue(std::string("hello"), false);
  EXPECT_EQ(p.to_string(), "hello");
  p.from_string("12abc");
  ASSERT_TRUE(p.value.is<std::string>());
  EXPECT_EQ(p.value.get<std::string>(), "12abc");
  EXPECT_THROW_MSG(p.value.get<int>(), mapbox::util::bad_variant_access, "in get<T>()");
}

TEST(ParameterCommand, RefusesValuesAndRunsItsAction) {
  Parameter p;
  p.name = "Reset";
  p.kind = ParameterKind::Command;
  int changes = 0;
  p.RegisterForChange("k", [&](const Parameter&) { ++changes; });
  EXPECT_THROW_MSG(p.setValue(1, false), std::runtime_error, "Comands don't have values!");
  // Even a forced value equal to the current 0 is refused, so the kind is checked before equality
  // or force.
  EXPECT_THROW_MSG(p.setValue(0, true), std::runtime_error, "Comands don't have values!");
  // Unlike setValue, from_string on a command neither throws nor changes anything.
  p.from_string("42");
  EXPECT_EQ(p.value.get<int>(), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(p.to_string(), "Command: Reset");

  // No action has been assigned yet, so the empty std::function throws when called.
  EXPECT_THROW(p.executeCommand({}), std::bad_function_call);
  CommandArguments received;
  p.command = [&](const CommandArguments& arguments) { received = arguments; };
  p.executeCommand({{"speed", "3"}});
  EXPECT_EQ(received, (CommandArguments{{"speed", "3"}}));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(p.value.get<int>(), 0);
}

TEST(ParameterCommand, OtherKindsCannotExecute) {
  for (ParameterKind kind : {ParameterKind::Label, ParameterKind::String, ParameterKind::Int,
                             ParameterKind::Float, ParameterKind::Color, ParameterKind::Bool,
                             ParameterKind::Options}) {
    int runs = 0;
    Parameter p = WithValue(kind, 9);
    // An action is present for each kind, so the refusal must come from the kind and not from a
    // missing action.
    p.command = [&](const CommandArguments&) { ++runs; };
    EXPECT_THROW_MSG(p.executeCommand({}), std::runtime_error, "Can only execute commands!");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(p.value.get<int>(), 9);
  }
}

TEST(ParameterText, ToString) {
  struct Case {
    ParameterValue value;
    std::string text;
  };
  // Doubles print with six decimals, so 1e-7 becomes "0.000000" and its value is lost. Colours
  // print as two uppercase hex digits per channel, so 10 becomes "0A".
  const std::vector<Case> cases = {
      {0, "0"},
      {-5, "-5"},
      {std::numeric_limits<int>::min(), "-2147483648"},
      {0.2, "0.200000"},
      {-1.5, "-1.500000"},
      {1e-7, "0.000000"},
      {std::string("text"), "text"},
      {RGB_t{255, 128, 0}, "#FF8000"},
      {RGB_t{0, 10, 171}, "#000AAB"},
      {true, "True"},
      {false, "False"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithValue(ParameterKind::Label, c.value).to_string(), c.text);
  }
  // 1e300 has 301 digits before the point, followed by the point and six decimals, 308 characters
  // in all.
  EXPECT_EQ(WithValue(ParameterKind::Float, 1e300).to_string().size(), 301u + 7u);
}

TEST(ParameterText, ToStringReadsBack) {
  // The doubles are exact within six decimals, otherwise the text would read back as a different
  // value and run the callback. The lowest int is written as a subtraction because 2147483648 does
  // not fit in an int literal.
  const std::vector<ParameterValue> values = {
      0,     -2147483647 - 1, 2147483647, 0.25,           -3.125, 123456.5, std::string("a b"),
      true,  false,           RGB_t{0, 0, 0}, RGB_t{255, 255, 255}, RGB_t{18, 171, 205}};
  for (const ParameterValue& v : values) {
    Parameter p = WithValue(ParameterKind::Label, v);
    const std::string text = p.to_string();
    int calls = 0;
    p.RegisterForChange("k", [&](const Parameter&) { ++calls; });
    p.from_string(text);
    EXPECT_TRUE(p.value == v) << text;
    EXPECT_EQ(calls, 0) << text;
  }
}

TEST(ParameterText, FromStringInt) {
  struct Case {
    std::string text;
    int value;
  };
  // Parsing follows std::stoi: leading whitespace and one sign are accepted, and reading stops at
  // the first character that is not a digit. "3.9" gives 3, and an embedded null ends the number.
  // No expected value is 1, the starting value, so a skipped store would show.
  const std::vector<Case> cases = {
      {"12abc", 12},     {"  -7", -7},        {"+5", 5},       {"\t\n 8 9", 8},
      {"2147483647", 2147483647},              {"-2147483648", -2147483647 - 1},
      {"007", 7},        {std::string("12\0 34", 6), 12},      {"3.9", 3},
      {std::string(100000, ' ') + "42", 42},
  };
  for (const Case& c : cases) {
    Parameter p = WithValue(ParameterKind::Int, 1);
    p.from_string(c.text);
    ASSERT_TRUE(p.value.is<int>());
    EXPECT_EQ(p.value.get<int>(), c.value) << c.text;
  }
}

TEST(ParameterText, FromStringIntErrorsLeaveTheValue) {
  // Some literals are split because an escape would otherwise swallow the digits after it: "\012"
  // is a single newline character, not a null followed by 12.
  const std::vector<std::string> noNumber = {"abc", "", "-", "+", " ", "#", "\xC3\xA9" "1",
                                             std::string("\0" "12", 3), "--1", "x12"};
  // The first two are one step beyond the int limits.
  const std::vector<std::string> outOfRange = {"2147483648", "-2147483649",
                                               "99999999999999999999999",
                                               "1" + std::string(100000, '0')};
  for (const std::string& text : noNumber) {
    Parameter p = WithValue(ParameterKind::Int, 1);
    // The exception passes through to the caller, and since parsing happens before the store, the
    // old value stays.
    EXPECT_THROW_MSG(p.from_string(text), std::invalid_argument, "stoi");
    EXPECT_EQ(p.value.get<int>(), 1);
  }
  for (const std::string& text : outOfRange) {
    Parameter p = WithValue(ParameterKind::Int, 1);
    EXPECT_THROW_MSG(p.from_string(text), std::out_of_range, "stoi");
    EXPECT_EQ(p.value.get<int>(), 1);
  }
}

TEST(ParameterText, FromStringDouble) {
  struct Case {
    std::string text;
    double value;
  };
  // As with std::stod, exponents and "inf" in either case are accepted and trailing text is
  // ignored, so "  -1.5e3xyz" gives -1500.
  const std::vector<Case> cases = {
      {"0.2", 0.2},        {"  -1.5e3xyz", -1500.0},  {"3", 3.0},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-INF", -std::numeric_limits<double>::infinity()},
      {"1e308", 1e308},    {std::string("2.5\0" "9", 5), 2.5},
      {std::string(100000, '0') + "1.5", 1.5},
  };
  for (const Case& c : cases) {
    Parameter p = WithValue(ParameterKind::Float, 1.0);
    p.from_string(c.text);
    ASSERT_TRUE(p.value.is<double>());
    EXPECT_EQ(p.value.get<double>(), c.value) << c.text;
  }
  Parameter p = WithValue(ParameterKind::Float, 1.0);
  int calls = 0;
  p.RegisterForChange("k", [&](const Parameter&) { ++calls; });
  p.from_string("nan");
  EXPECT_TRUE(std::isnan(p.value.get<double>()));
  p.from_string("nan");
  // The second "nan" also counts as a change because NaN is unequal to itself, so both calls run
  // the callback.
  EXPECT_EQ(calls, 2);
}

TEST(ParameterText, FromStringDoubleErrorsLeaveTheValue) {
  const std::vector<std::string> noNumber = {"abc", "", "-", "+", ".", "e5", "#",
                                             "\xE2\x88\x9E", std::string("\0" "1", 2)};
  // A double ends near 1.8e308, so a 1 followed by 400 zeros overflows through its digits alone,
  // without an exponent.
  const std::vector<std::string> outOfRange = {"1e999", "-1e999",
                                               "1" + std::string(400, '0'),
                                               "9" + std::string(100000, '9')};
  for (const std::string& text : noNumber) {
    Parameter p = WithValue(ParameterKind::Float, 1.0);
    EXPECT_THROW_MSG(p.from_string(text), std::invalid_argument, "stod");
    EXPECT_EQ(p.value.get<double>(), 1.0);
  }
  for (const std::string& text : outOfRange) {
    Parameter p = WithValue(ParameterKind::Float, 1.0);
    EXPECT_THROW_MSG(p.from_string(text), std::out_of_range, "stod");
    EXPECT_EQ(p.value.get<double>(), 1.0);
  }
}

TEST(ParameterText, FromStringColor) {
  struct Case {
    std::string text;
    RGB_t color;
  };
  // Bad colour text never throws. After a required "#", up to three pairs of hex digits are read,
  // and reading stops at the first bad character, leaving the remaining channels at 0. "#fg1234"
  // gives 15 from the lone f and nothing more, "#FF80" lacks blue, and digits after the sixth are
  // ignored.
  const std::vector<Case> cases = {
      {"#ff8000", {255, 128, 0}},
      {"#FF8000", {255, 128, 0}},
      {"#F", {15, 0, 0}},
      {"FF8000", {0, 0, 0}},
      {"#", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"#FF80", {255, 128, 0}},
      {"#FF8000FFFF", {255, 128, 0}},
      {"#fg1234", {15, 0, 0}},
      {"#zz1234", {0, 0, 0}},
      {std::string("#FF\0" "8000", 8), {255, 0, 0}},
      {"#" + std::string(100000, 'A'), {170, 170, 170}},
      {"#\xC3\xA9\xC3\xA9", {0, 0, 0}},
      {"#0A0B0C", {10, 11, 12}},
  };
  for (const Case& c : cases) {
    Parameter p = WithValue(ParameterKind::Color, RGB_t{1, 2, 3});
    p.from_string(c.text);
    ASSERT_TRUE(p.value.is<RGB_t>());
    const RGB_t got = p.value.get<RGB_t>();
    // The text is cut to 20 characters so that the 100001-character case does not flood a failure
    // message.
    EXPECT_EQ(got, c.color) << "text \"" << c.text.substr(0, 20) << "\" gave " << int(got.r) << ","
                            << int(got.g) << "," << int(got.b);
  }
}

TEST(ParameterText, FromStringBool) {
  // These five spellings are the accepted ones in this test, and each starts from false so that a
  // skipped store fails.
  for (const char* yes : {"True", "true", "1", "yes", "Yes"}) {
    Parameter p = WithValue(ParameterKind::Bool, false);
    p.from_string(yes);
    EXPECT_TRUE(p.value.get<bool>()) << yes;
  }
  // Other text means false rather than an error. The whole string is compared, so a space or a
  // trailing null is enough to miss. The entries are std::string because a plain C string would
  // drop that null.
  for (const std::string& no : {std::string("TRUE"), std::string("no"), std::string(""),
                                std::string("False"), std::string(" true"), std::string("true "),
                                std::string("1\0", 2), std::string("YES"), std::string("01")}) {
    Parameter p = WithValue(ParameterKind::Bool, true);
    p.from_string(no);
    EXPECT_FALSE(p.value.get<bool>()) << no;
  }
}

TEST(ParameterText, FromStringTextStoresEverything) {
  Parameter options = WithValue(ParameterKind::Options, std::string("A"));
  options.options = {"A", "B"};
  // The options list is not enforced here: text outside it is stored, and the list itself stays as
  // it was.
  options.from_string("not an option");
  EXPECT_EQ(options.value.get<std::string>(), "not an option");
  EXPECT_EQ(options.options, (std::vector<std::string>{"A", "B"}));

  // An embedded null, a great length and bytes that are not valid UTF-8 must all survive
  // unchanged.
  const std::string hostile = std::string("a\0b", 3) + std::string(100000, '\xFF');
  Parameter text = WithValue(ParameterKind::String, std::string());
  text.from_string(hostile);
  EXPECT_EQ(text.value.get<std::string>(), hostile);
}

TEST(ParameterCopy, CopyAssignmentCarriesCallbacksAndCommand) {
  Log log;
  Parameter source = WithValue(ParameterKind::Int, 1);
  source.name = "source";
  source.min = -4;
  source.max = 4;
  source.admin = false;
  // Logs the name of the record passed in rather than a captured one, which reveals whether a
  // copied callback reports the copy or its source.
  source.RegisterForChange("k", [&log](const Parameter& changed) { log.push_back(changed.name); });
  int commands = 0;
  source.command = [&commands](const CommandArguments&) { ++commands; };

  Parameter target;
  target = source;
  target.name = "target";
  EXPECT_EQ(target.min, -4.0);
  EXPECT_EQ(target.max, 4.0);
  EXPECT_FALSE(target.admin);
  ASSERT_EQ(target.changeCallbacks.size(), 1u);
  target.setValue(2, false);
  EXPECT_EQ(log, (Log{"target"}));
  // The copy has its own value, so setting the target to 2 leaves the source at 1.
  EXPECT_EQ(source.value.get<int>(), 1);
  // The action was copied while the kind was Int, and it can run only once the kind is Command.
  // The copied function still refers to the same counter.
  target.kind = ParameterKind::Command;
  target.executeCommand({});
  EXPECT_EQ(commands, 1);

  source.setValue(3, false);
  EXPECT_EQ(log, (Log{"target", "source"}));
}

}  // namespace
