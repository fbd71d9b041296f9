// The backend's rules and the C++ setting tables must name the same values: a value the
// panel offers but the rules refuse could never be saved, and one the rules allow but
// the tables lack would be normalised away when it comes back.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "app/setting_tables.h"

namespace qv {
namespace {

using json = nlohmann::json;

// The ".validate" rule of the first member called `name`, anywhere in the rules.
std::string validateRuleOf(const json& node, const std::string& name) {
  if (!node.is_object()) return "";
  for (const auto& [key, value] : node.items()) {
    if (key == name && value.is_object() && value.contains(".validate")) return value[".validate"];
    if (std::string found = validateRuleOf(value, name); !found.empty()) return found;
  }
  return "";
}

// The values a rule compares newData.val() with, as text ('low' gives low, 5 gives 5).
std::set<std::string> allowedValues(const std::string& rule) {
  std::set<std::string> out;
  static const std::regex compared(R"(newData\.val\(\)\s*===\s*('([^']*)'|(-?[0-9]+)))");
  for (std::sregex_iterator it(rule.begin(), rule.end(), compared), end; it != end; ++it) {
    out.insert((*it)[2].matched ? (*it)[2].str() : (*it)[3].str());
  }
  return out;
}

TEST(SettingTables, AgreeWithTheDatabaseRules) {
  std::ifstream in(QUIVVEL_RULES_FILE);
  ASSERT_TRUE(in) << "cannot read " << QUIVVEL_RULES_FILE;
  const json rules = json::parse(in);

  std::set<std::string> sensitivities, delays, sounds;
  for (const auto& c : sensitivityChoices) sensitivities.insert(std::string(c.level));
  for (const auto& c : delayChoices) delays.insert(std::to_string(c.seconds));
  for (const auto& c : soundChoices) sounds.insert(std::string(c.identifier));

  EXPECT_EQ(allowedValues(validateRuleOf(rules, "sensitivity")), sensitivities);
  EXPECT_EQ(allowedValues(validateRuleOf(rules, "notificationDelaySeconds")), delays);
  EXPECT_EQ(allowedValues(validateRuleOf(rules, "notificationSound")), sounds);
}

}  // namespace
}  // namespace qv
