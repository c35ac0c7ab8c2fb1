/*
 * Checks the table between major version numbers and release names by number, by exact name, and
 * then one direction against the other, so that a row changed in one map alone fails.
 */
#include "versions.h"

#include <gtest/gtest.h>

namespace fsw {
namespace {

TEST(VersionsTest, NamesByMajor) {
  struct Case {
    uint32_t major;
    const char* name;
  } cases[] = {
      {0, ""},          {1, ""},          {2, ""},          {3, "CS"},
      {4, "CS2"},       {5, "CS3"},       {6, "CS4"},       {7, "CS5"},
      {8, "CS6"},       {9, "CC"},        {10, "CC 2014"},  {11, "CC 2015"},
      {12, "CC 2017"},  {13, "CC 2018"},  {14, "CC 2019"},  {15, "2020"},
      {16, "2021"},     {17, "2022"},     {18, "2023"},     {19, "2024"},
      {20, "2025"},     {21, "2026"},     {22, "2027"},     {23, "2028"},
      {24, ""},         {4294967295u, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReleaseName(c.major), c.name) << c.major;
  // Majors 3 to 23 have names, which makes 21, so an added release changes this count as well as
  // the rows.
  EXPECT_EQ(versionMap.size(), 21u);
}

TEST(VersionsTest, MajorsByName) {
  struct Case {
    const char* name;
    bool found;
    uint32_t major;
  } cases[] = {
      {"CC 2019", true, 14}, {"CS6", true, 8},      {"CC", true, 9},
      {"CS", true, 3},       {"2020", true, 15},    {"2028", true, 23},
      {"cc 2019", false, 0}, {"CC2019", false, 0},  {"CC  2019", false, 0},
      {"CC 2016", false, 0}, {"2024 ", false, 0},   {" 2024", false, 0},
      {"", false, 0},        {"2029", false, 0},    {"CS 6", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 0 because the rows that are not found expect 0 after the call.
    uint32_t major = 0;
    EXPECT_EQ(MajorVersion(c.name, &major), c.found) << c.name;
    EXPECT_EQ(major, c.major) << c.name;
  }
}

TEST(VersionsTest, DirectionsAreInverses) {
  // The loop walks versionMap alone, so equal sizes are what catch an extra name in
  // reverseVersionMap.
  ASSERT_EQ(reverseVersionMap.size(), 21u);
  for (const Release& r : versionMap) {
    uint32_t major = 0;
    EXPECT_TRUE(MajorVersion(r.name, &major)) << r.name;
    EXPECT_EQ(major, r.major) << r.name;
    EXPECT_EQ(ReleaseName(r.major), r.name) << r.major;
  }
}

}  // namespace
}  // namespace fsw
