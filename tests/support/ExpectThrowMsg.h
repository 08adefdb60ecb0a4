// EXPECT_THROW_MSG(statement, type, text): expects `statement` to throw
// `type` (or a type derived from it) whose what() is exactly `text` (a C
// string or a std::string).
#pragma once

#include <gtest/gtest.h>

#include <string>

#define EXPECT_THROW_MSG(statement, type, text)                                   \
  do {                                                                            \
    try {                                                                         \
      statement;                                                                  \
      ADD_FAILURE() << "no exception from " #statement;                           \
    } catch (const type& caught) {                                                \
      EXPECT_EQ(std::string(caught.what()), std::string(text)) << "from " #statement; \
    } catch (...) {                                                               \
      ADD_FAILURE() << "another exception type than " #type " from " #statement; \
    }                                                                             \
  } while (0)
