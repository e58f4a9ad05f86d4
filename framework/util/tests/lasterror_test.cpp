/*
 * Checks that the last error's text and code can be set separately or together and are cleared
 * together, and that concurrent writers never mix pieces of two values.
 */
#include "framework/util/lasterror.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(UtilLastError, SetReadAndClear) {
    clearLastError();
    EXPECT_EQ(lastErrorText(), "");
    EXPECT_EQ(lastErrorCode(), 0u);
    setLastErrorText("a");
    EXPECT_EQ(lastErrorCode(), 0u);
    setLastErrorCode(0x80000042u);
    EXPECT_EQ(lastErrorText(), "a");
    setLastError("b", 0x8000003Cu);
    EXPECT_EQ(lastErrorText(), "b");
    EXPECT_EQ(lastErrorCode(), 0x8000003Cu);
    clearLastError();
    EXPECT_EQ(lastErrorText(), "");
    EXPECT_EQ(lastErrorCode(), 0u);
}

TEST(UtilLastError, WritersOnSeveralThreadsLeaveOneWholeValue) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            // Each thread writes 100 copies of its own letter with its own code, so a torn write
            // would show as mixed letters or another length.
            for (int k = 0; k < 200; ++k) setLastError(std::string(100, static_cast<char>('a' + i)), 0x80000000u + i);
        });
    }
    for (auto& thread : threads) thread.join();
    std::string text = lastErrorText();
    ASSERT_EQ(text.size(), 100u);
    EXPECT_EQ(text, std::string(100, text[0]));
}

}  // namespace
