/*
 * The tests build parameter records through the Params factories, chain settings onto them and
 * then drive the records directly, with no host involved. Group, NoAdmin, OnChange and OnSelected
 * change the builder in place, the last two by adding entries to changeCallbacks. setValue and
 * from_string store the new value first and run the callbacks after it, so a callback that throws
 * leaves the value already changed. Callbacks write to a local log or counter, from which the
 * tests read what ran and in what order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Parameter.h"

#include "tests/support/ExpectThrowMsg.h"

namespace {

using Log = std::vector<std::string>;
using Strings = std::vector<std::string>;

// Both texts are compared letter for letter with the keys the builder registers, so the spelling
// of the second is part of its value. The option's name is appended to it to form the full key.
const std::string kOnChangeKey = "default_from_OnChange";
const std::string kSelectedKey = "Creating_callbeacl_for_change_val_";

// Covers the fields a factory leaves at their defaults. Buttons are checked by hand instead, since
// they may carry command options.
void ExpectPlainRecord(const Parameter& p, const std::string& name, ParameterKind kind) {
  EXPECT_EQ(p.name, name);
  EXPECT_EQ(p.kind, kind);
  EXPECT_TRUE(p.group.empty());
  EXPECT_TRUE(p.admin);
  EXPECT_TRUE(p.changeCallbacks.empty());
  EXPECT_TRUE(p.commandOptions.empty());
}

TEST(ParamsFactories, ValueKinds) {
  // A label has one text that serves as both its name and its value.
  const Parameter label = Params::Label("Title");
  ExpectPlainRecord(label, "Title", ParameterKind::Label);
  EXPECT_EQ(label.value.get<std::string>(), "Title");
  EXPECT_EQ(label.to_string(), "Title");
  EXPECT_EQ(label.min, 0.0);
  EXPECT_EQ(label.max, 0.0);

  const Parameter flag = Params::BoolVal("On", false);
  ExpectPlainRecord(flag, "On", ParameterKind::Bool);
  ASSERT_TRUE(flag.value.is<bool>());
  EXPECT_FALSE(flag.value.get<bool>());

  const Parameter color = Params::Color("Tint", RGB_t{1, 2, 3});
  ExpectPlainRecord(color, "Tint", ParameterKind::Color);
  EXPECT_EQ(color.value.get<RGB_t>(), (RGB_t{1, 2, 3}));

  const Parameter text = Params::StringVal("Text", "");
  ExpectPlainRecord(text, "Text", ParameterKind::String);
  EXPECT_EQ(text.value.get<std::string>(), "");

  const Parameter integer = Params::IntVal("Steps", 1, -2, 2);
  ExpectPlainRecord(integer, "Steps", ParameterKind::Int);
  EXPECT_EQ(integer.value.get<int>(), 1);
  EXPECT_EQ(integer.min, -2.0);
  EXPECT_EQ(integer.max, 2.0);

  const Parameter zero = Params::IntVal("Zero", 0, 0, 0);
  EXPECT_EQ(zero.value.get<int>(), 0);

  // The minimum is above the maximum on purpose: bounds are stored as given, neither swapped nor
  // refused. The three numbers are exact in binary, so comparing doubles for equality holds.
  const Parameter real = Params::FloatVal("Speed", 0.5, 0.25, 0.125);
  ExpectPlainRecord(real, "Speed", ParameterKind::Float);
  EXPECT_EQ(real.value.get<double>(), 0.5);
  EXPECT_EQ(real.min, 0.25);
  EXPECT_EQ(real.max, 0.125);

  // 50 lies outside both bounds and is still kept, so a factory does not clamp its default.
  const Parameter outside = Params::IntVal("Outside", 50, 2, 1);
  EXPECT_EQ(outside.value.get<int>(), 50);
  EXPECT_EQ(outside.min, 2.0);
  EXPECT_EQ(outside.max, 1.0);
}

TEST(ParamsFactories, SelectionKeepsAnyDefault) {
  // The default "c" is neither replaced by a listed option nor added to the list.
  const Parameter p = Params::Selection("Pick", {"a", "b"}, "c");
  ExpectPlainRecord(p, "Pick", ParameterKind::Options);
  EXPECT_EQ(p.options, (Strings{"a", "b"}));
  EXPECT_EQ(p.value.get<std::string>(), "c");
}

TEST(ParamsFactories, ButtonWithCommandAndList) {
  CommandArguments received;
  const Parameter p = Params::Button(
      "Go", [&received](const CommandArguments& arguments) { received = arguments; }, {"x", "y"});
  EXPECT_EQ(p.kind, ParameterKind::Command);
  EXPECT_EQ(p.commandOptions, (Strings{"x", "y"}));
  // A command still holds a value, the int 0. The assertion stops the test before get<int>() could
  // throw on another alternative.
  ASSERT_TRUE(p.value.is<int>());
  EXPECT_EQ(p.value.get<int>(), 0);
  // The lambda holds a reference to `received`, so running the copy's callback still fills the
  // local variable of this test.
  Parameter copy = p;
  copy.executeCommand({{"a", "1"}});
  EXPECT_EQ(received, (CommandArguments{{"a", "1"}}));
}

// An action without parameters is accepted as a command too; the arguments passed when it runs are
// dropped.
TEST(ParamsFactories, ButtonWithActionIgnoresArguments) {
  int runs = 0;
  Parameter p = Params::Button("Reset", [&runs] { ++runs; });
  EXPECT_EQ(p.kind, ParameterKind::Command);
  EXPECT_TRUE(p.commandOptions.empty());
  p.executeCommand({{"any", "thing"}, {"more", ""}});
  EXPECT_EQ(runs, 1);

  // An empty function is accepted when the button is made and fails only once the command is
  // executed.
  Parameter empty = Params::Button("Empty", std::function<void()>());
  EXPECT_THROW(empty.executeCommand({}), std::bad_function_call);
}

TEST(ParamsFluent, GroupAndNoAdminChainOnTheSameBuilder) {
  Params::ParameterBuilder builder = Params::IntVal("n", 1, 0, 9);
  Params::ParameterBuilder& chained = builder.Group("Color").NoAdmin();
  // Comparing addresses shows that the chain returns the builder itself; a returned copy would
  // leave `builder` without the group.
  EXPECT_EQ(&chained, &builder);
  EXPECT_EQ(builder.group, "Color");
  EXPECT_FALSE(builder.admin);

  Params::ParameterBuilder command = Params::Button("b", [] {});
  command.Group("g").NoAdmin();
  EXPECT_EQ(command.group, "g");
  EXPECT_FALSE(command.admin);
}

// Both forms of OnChange, with and without the parameter as argument, write to the same key. The
// second call therefore replaces the first instead of adding to it.
TEST(ParamsFluent, OnChangeUsesOneFixedKeyAndTheLaterWins) {
  Log log;
  Parameter p = Params::IntVal("n", 1, 0, 9)
                    .OnChange([&log] { log.push_back("first"); })
                    .OnChange([&log](const Parameter& changed) {
                      log.push_back("second " + changed.to_string());
                    });
  ASSERT_EQ(p.changeCallbacks.size(), 1u);
  EXPECT_EQ(p.changeCallbacks.begin()->first, kOnChangeKey);
  p.setValue(4, false);
  EXPECT_EQ(log, (Log{"second 4"}));
}

TEST(ParamsFluent, EmptyOnChangeCallbackFailsWhenRun) {
  Parameter withoutArgument = Params::IntVal("n", 1, 0, 9).OnChange(std::function<void()>());
  EXPECT_THROW(withoutArgument.setValue(2, false), std::bad_function_call);
  // The value is stored before the callbacks run, so it is 2 although the call threw.
  EXPECT_EQ(withoutArgument.value.get<int>(), 2);
  Parameter withArgument = Params::IntVal("n", 1, 0, 9).OnChange(ChangeCallback());
  EXPECT_THROW(withArgument.setValue(2, false), std::bad_function_call);
}

// "B" is already listed and is not added twice. "a" differs from "A" by case alone and counts as a
// new option.
TEST(ParamsFluent, OnSelectedAppendsMissingOptions) {
  Params::ParameterBuilder p = Params::Selection("mode", {"A", "B"}, "A");
  p.OnSelected("B", [] {});
  EXPECT_EQ(p.options, (Strings{"A", "B"}));
  p.OnSelected("C", [](const Parameter&) {});
  p.OnSelected("a", [] {});
  EXPECT_EQ(p.options, (Strings{"A", "B", "C", "a"}));
  Strings keys;
  for (const auto& entry : p.changeCallbacks) keys.push_back(entry.first);
  EXPECT_EQ(keys, (Strings{kSelectedKey + "B", kSelectedKey + "C", kSelectedKey + "a"}));
}

TEST(ParamsFluent, OnSelectedForTheSameOptionKeepsTheLater) {
  Log log;
  Parameter p = Params::Selection("mode", {}, "")
                    .OnSelected("X", [&log] { log.push_back("first"); })
                    .OnSelected("X", [&log] { log.push_back("second"); });
  // The list starts empty, so the first call adds "X"; the second finds it there and replaces just
  // the callback.
  EXPECT_EQ(p.options, (Strings{"X"}));
  EXPECT_EQ(p.changeCallbacks.size(), 1u);
  p.setValue(std::string("X"), false);
  EXPECT_EQ(log, (Log{"second"}));
}

TEST(ParamsFluent, OptionCallbacksRunForTheirOptionThenOnChange) {
  Log log;
  // OnChange is registered first here and is still expected to run last. The keys sort that way
  // too: the capital C that starts an option's key comes before the small d of the OnChange key.
  Parameter p = Params::Selection("mode", {"A", "B"}, "A")
                    .OnChange([&log](const Parameter& c) {
                      log.push_back("change " + c.value.get<std::string>());
                    })
                    .OnSelected("B", [&log](const Parameter& c) {
                      log.push_back("B " + c.value.get<std::string>());
                    })
                    .OnSelected("A", [&log] { log.push_back("A"); });
  p.setValue(std::string("B"), false);
  EXPECT_EQ(log, (Log{"B B", "change B"}));
  log.clear();
  // Setting the value it already has runs nothing unless the second argument forces it, as the
  // call with true does.
  p.setValue(std::string("B"), false);
  EXPECT_TRUE(log.empty());
  p.setValue(std::string("B"), true);
  EXPECT_EQ(log, (Log{"B B", "change B"}));
  log.clear();
  p.from_string("A");
  EXPECT_EQ(log, (Log{"A", "change A"}));
  log.clear();
  // Text outside the options is accepted as a value; no option matches it, so OnChange alone runs.
  p.from_string("neither");
  EXPECT_EQ(log, (Log{"change neither"}));
}

// An option's callback has to read the value as text to compare it with its option. With the int 5
// stored that read throws, and as OnChange would come after it, the log stays empty.
TEST(ParamsFluent, OptionCallbackOnNonTextValueThrowsBeforeOnChange) {
  Log log;
  Parameter p = Params::Selection("mode", {"A"}, "A")
                    .OnChange([&log] { log.push_back("change"); })
                    .OnSelected("A", [&log] { log.push_back("A"); });
  EXPECT_THROW_MSG(p.setValue(5, false), mapbox::util::bad_variant_access, "in get<T>()");
  EXPECT_EQ(p.value.get<int>(), 5);
  EXPECT_TRUE(log.empty());
}

TEST(ParamsFluent, RefusedRegistrationsLeaveTheBuilderUnchanged) {
  Params::ParameterBuilder button = Params::Button("b", [] {});
  EXPECT_THROW_MSG(button.OnChange([] {}), std::runtime_error, "Commands can't do OnChange");
  EXPECT_THROW_MSG(button.OnChange([](const Parameter&) {}), std::runtime_error,
                   "Commands can't do OnChange");
  EXPECT_TRUE(button.changeCallbacks.empty());

  const char* refusal = "Can't register OnSelected for non options parameter.";
  // The loop variable is a copy of each builder, so OnSelected can be called on it. The kind
  // decides the refusal, even where the record's text equals the option, and it comes before the
  // option is added to the list.
  for (Params::ParameterBuilder other :
       {Params::IntVal("i", 1, 0, 2), Params::StringVal("s", "A"), Params::Label("A"),
        Params::Button("b", [] {})}) {
    EXPECT_THROW_MSG(other.OnSelected("A", [] {}), std::runtime_error, refusal);
    EXPECT_THROW_MSG(other.OnSelected("A", [](const Parameter&) {}), std::runtime_error, refusal);
    EXPECT_TRUE(other.options.empty());
    EXPECT_TRUE(other.changeCallbacks.empty());
  }
}

TEST(ParamsFluent, MemberOwnsCopiesOfTheChainsCallbacks) {
  Log log;
  Parameter member;
  // The temporary builder is gone after this statement, so the callback run by from_string below
  // must belong to `member`. `log` is captured by reference and has to outlive it.
  member = Params::FloatVal("Speed", 1.0, 0.0, 2.0).Group("G").OnChange([&log](const Parameter& c) {
    log.push_back(c.name + " " + c.to_string());
  });
  EXPECT_EQ(member.group, "G");
  member.from_string("1.5");
  EXPECT_EQ(log, (Log{"Speed 1.500000"}));
}

TEST(ParamsContains, ExactCaseSensitiveMatch) {
  EXPECT_FALSE(contains({}, ""));
  EXPECT_FALSE(contains({}, "a"));
  EXPECT_TRUE(contains({"a", "b"}, "b"));
  EXPECT_FALSE(contains({"Abc"}, "abc"));
  EXPECT_FALSE(contains({"ab"}, "a"));
  EXPECT_FALSE(contains({"a"}, "ab"));
  EXPECT_TRUE(contains({""}, ""));
  // The explicit length keeps the zero character in the string. The two texts then differ in
  // length, 2 against 1, where a comparison that stops at the zero would call them equal.
  EXPECT_FALSE(contains({std::string("a\0", 2)}, "a"));
}

}  // namespace
