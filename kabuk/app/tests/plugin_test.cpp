/*
 * Tests plug-in building and the plug-in list, with no shell running. build_plugin refuses
 * reserved names and drops the refused builder's hooks at once. add_plugin keeps a single plug-in
 * per name, and each on_drop hook runs when its plug-in is destroyed. A plug-in's setup hook runs
 * once however often initialize is called, and an empty builder's hooks handle nothing and allow
 * everything. StateMap keeps the first value stored for each type.
 */
#include <gtest/gtest.h>

#include "kabuk/app/plugin.h"
#include "kabuk/app/shell.h"

namespace kabuk::app {
namespace {

// Only the exact names "core" and "kabuk" are refused; other case, a trailing space, a prefix
// match or an empty name all build. A refusal's description quotes the name in double quotes.
TEST(BuildPlugin, RefusesExactlyTheReservedNames) {
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      {"core", true},   {"kabuk", true},    {"core:window", false},  {"Core", false},
      {"core ", false}, {"kabuk-x", false}, {"window-state", false}, {"single-instance", false},
      {"", false}};
  for (const Case& c : cases) {
    auto built = build_plugin(ShellPluginBuilder(c.name));
    EXPECT_EQ(!built.ok(), c.refused) << c.name;
    if (!built.ok()) {
      EXPECT_NE(built.error().description.find(std::string("\"") + c.name + "\""),
                std::string::npos)
          << built.error().description;
    }
  }
}

TEST(BuildPlugin, ARefusedBuilderIsDroppedWithItsHooks) {
  auto token = std::make_shared<int>(0);
  ShellPluginBuilder builder("core");
  builder.setup = [token](const ShellHandle&) { return Result<void>(); };
  // The refused result must not keep the builder's hooks, so the copy of token held by the setup
  // lambda is freed and token is left with one owner.
  EXPECT_FALSE(build_plugin(std::move(builder)).ok());
  EXPECT_EQ(token.use_count(), 1);
}

// Adding a name already in the list destroys the old plug-in at once and appends the new one at
// the end, so a,b,c,a becomes b,c,a. The rest are destroyed when the list leaves scope, in list
// order.
TEST(AddPlugin, ReplacesASameNamedPluginAndAppendsTheNewOne) {
  std::vector<std::string> dropped;
  auto make = [&](std::string name, std::string tag) {
    ShellPluginBuilder b(name);
    b.on_drop = [&dropped, tag] { dropped.push_back(tag); };
    return build_plugin(std::move(b)).value();
  };
  {
    std::vector<ShellPlugin> list;
    add_plugin(list, make("a", "a1"));
    add_plugin(list, make("b", "b1"));
    add_plugin(list, make("c", "c1"));
    add_plugin(list, make("a", "a2"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name(), "b");
    EXPECT_EQ(list[1].name(), "c");
    EXPECT_EQ(list[2].name(), "a");
    EXPECT_EQ(dropped, (std::vector<std::string>{"a1"}));  // dropped at once
  }
  EXPECT_EQ(dropped, (std::vector<std::string>{"a1", "b1", "c1", "a2"}));
}

TEST(ShellPlugin, RunsItsSetupHookOnce) {
  int runs = 0;
  ShellPluginBuilder b("p");
  b.setup = [&](const ShellHandle&) {
    ++runs;
    return Result<void>();
  };
  ShellPlugin plugin = build_plugin(std::move(b)).value();
  // A null handle is enough here because the hook never touches it.
  const ShellHandle handle(nullptr);
  EXPECT_TRUE(plugin.initialize(handle).ok());
  EXPECT_TRUE(plugin.initialize(handle).ok());
  EXPECT_EQ(runs, 1);
}

TEST(ShellPluginBuilder, DefaultsHandleNothingAndAllowEverything) {
  ShellPlugin plugin = build_plugin(ShellPluginBuilder("p")).value();
  Invoke invoke{"x", {}, ShellWindow(nullptr, 0, "main"), {}, {}};
  EXPECT_FALSE(plugin.on_command(invoke));
  EXPECT_TRUE(plugin.on_navigation(ShellWindow(nullptr, 0, "main"), url::Url{}));
  EXPECT_FALSE(plugin.initialization_script());
  EXPECT_TRUE(plugin.initialize(ShellHandle(nullptr)).ok());
}

// manage returns false for a type it already holds and keeps the first value. Lookup is by exact
// type, so long does not find the int.
TEST(StateMap, KeepsAtMostOneValueOfAType) {
  StateMap state;
  EXPECT_EQ(state.get<int>(), nullptr);
  EXPECT_TRUE(state.manage(7));
  EXPECT_FALSE(state.manage(8));
  EXPECT_TRUE(state.manage(std::string("s")));
  ASSERT_NE(state.get<int>(), nullptr);
  EXPECT_EQ(*state.get<int>(), 7);
  EXPECT_EQ(*state.get<std::string>(), "s");
  EXPECT_EQ(state.get<long>(), nullptr);
}

}  // namespace
}  // namespace kabuk::app
