/*
 * Checks write_text_file and read_text_file against real files, each test working in a fresh
 * temporary directory that SetUp creates and TearDown removes, with path() naming files inside it.
 * The cases cover round trips, truncation, permission bits, symbolic links, FIFOs, the exact error
 * messages, a full device, and the process-wide hooks that surround blocking calls and react to
 * interruptions. Hook tests install a hook, run the call, then reset the hook to nullptr before
 * asserting, so a failing expectation never leaves a hook installed for the next test. The two
 * counting tests share the atomics defined below.
 */
#include "translate/text_file.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../interrupt_helpers.hpp"
#include "support/interrupt.hpp"

namespace qm::translate {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so after the call the array holds the
        // name of the directory it created.
        char pattern[] = "/tmp/qm_text_file_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all also deletes the FIFOs, links and files that the tests leave behind.
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // Reads the raw bytes with the standard library, so the file's contents are checked without
    // relying on read_text_file.
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(TextFileTest, WritesAndReadsBack) {
    std::string text = "Minimize\n obj: x\nEnd";
    // The twenty thousand terms add 208,890 bytes to the 20-byte header, so the text is far larger
    // than any single read or write.
    for (int i = 0; i < 20000; ++i) text += " + 3 x" + std::to_string(i);  // past one chunk
    ASSERT_TRUE(write_text_file(path("a.lp"), text));
    EXPECT_EQ(contents(path("a.lp")), text);
    auto read = read_text_file(path("a.lp"));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, text);
    // Truncates what was there.
    ASSERT_TRUE(write_text_file(path("a.lp"), "short"));
    EXPECT_EQ(*read_text_file(path("a.lp")), "short");
    // An empty text still creates the file, and reading it back yields an empty string rather than
    // an error.
    ASSERT_TRUE(write_text_file(path("empty"), ""));
    EXPECT_EQ(*read_text_file(path("empty")), "");
}

TEST_F(TextFileTest, ModeFollowsTheUmask) {
    // umask is process-wide, so it is restored right after the write and before any assertion can
    // end the test early.
    mode_t old = ::umask(022);
    ASSERT_TRUE(write_text_file(path("m"), "x"));
    ::umask(old);
    struct stat info{};
    ASSERT_EQ(::stat(path("m").c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits that st_mode
    // also carries.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(TextFileTest, FollowsSymbolicLinks) {
    ASSERT_TRUE(write_text_file(path("target"), "old"));
    fs::create_symlink(path("target"), path("link"));
    ASSERT_TRUE(write_text_file(path("link"), "new"));
    // Writing through the link must open the target, not replace the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(contents(path("target")), "new");
    EXPECT_EQ(*read_text_file(path("link")), "new");
}

TEST_F(TextFileTest, ReadsAPipe) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // The text is much larger than a pipe can hold at once, so the reader must keep reading until
    // end of file rather than stop after its first read.
    std::string text(300000, 'x');
    // Opening a FIFO for writing waits for a reader. The temporary stream is destroyed at the end
    // of the statement, and closing it is what gives the reader end of file.
    std::thread writer([&] { std::ofstream(path("fifo"), std::ios::binary) << text; });
    auto read = read_text_file(path("fifo"));
    // The join happens after the read, so the writer has already closed the FIFO when the result
    // is checked.
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
}

TEST_F(TextFileTest, Errors) {
    auto missing = read_text_file(path("missing"));
    ASSERT_FALSE(missing);
    // Every failure is reported as a Translation error whose message adds the system's text and
    // error number after the "translation error: " prefix.
    EXPECT_EQ(missing.error().kind(), ModelError::Kind::Translation);
    EXPECT_EQ(missing.error().message(),
              "translation error: No such file or directory (os error 2)");

    auto directory = read_text_file(dir_.string());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message(), "translation error: Is a directory (os error 21)");

    // Writing accepts arbitrary bytes, and only reading checks them. The trailing bytes are
    // rejected as invalid UTF-8, and the whole read fails instead of returning a prefix.
    ASSERT_TRUE(write_text_file(path("bad"), "ok \xff\xfe"));
    auto bad = read_text_file(path("bad"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "translation error: stream did not contain valid UTF-8");

    // The parent directory "no" does not exist, and the write does not create it.
    auto nowhere = write_text_file(path("no/such/dir"), "x");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message(),
              "translation error: No such file or directory (os error 2)");

    auto onto_directory = write_text_file(dir_.string(), "x");
    ASSERT_FALSE(onto_directory);
    EXPECT_EQ(onto_directory.error().message(), "translation error: Is a directory (os error 21)");
}

TEST_F(TextFileTest, AFullDeviceIsAFailure) {
    // /dev/full can be opened for writing, but every write to it fails for lack of space. The test
    // is skipped where that device is not writable.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto full = write_text_file("/dev/full", "some text");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "translation error: No space left on device (os error 28)");
}

// Counts the blocking hooks' calls; leave and reenter come in pairs.
std::atomic<int> left{0}, reentered{0};
// The leave hook hands back the address of its own counter as a token, and the reenter hook counts
// only that token, so a reentry paired with a foreign token would show up as a mismatch.
constexpr BlockingHooks kCounting{[]() noexcept -> void* {
                                      ++left;
                                      return &left;
                                  },
                                  [](void* token) noexcept {
                                      if (token == &left) ++reentered;
                                  }};

TEST_F(TextFileTest, BlockingCallsRunBetweenTheHooks) {
    set_blocking_hooks(&kCounting);
    ASSERT_TRUE(write_text_file(path("h"), "hooked"));
    EXPECT_EQ(*read_text_file(path("h")), "hooked");
    set_blocking_hooks(nullptr);
    // The counters are not reset here, so the test checks a lower bound and the pairing rather
    // than an exact count.
    EXPECT_GE(left.load(), 6);  // open, write, close; open, read (twice), close
    EXPECT_EQ(left.load(), reentered.load());
}

TEST_F(TextFileTest, AThrowingCallStillReentersTheHooks) {
    // The counters are shared with the previous test and must start from zero for the exact counts
    // below.
    left = reentered = 0;
    set_blocking_hooks(&kCounting);
    // blocking_call must still call the reenter hook when the wrapped call throws, so each count
    // ends at exactly one.
    EXPECT_THROW(blocking_call([]() -> int { throw testing::Stop{}; }), testing::Stop);
    set_blocking_hooks(nullptr);
    EXPECT_EQ(left.load(), 1);
    EXPECT_EQ(reentered.load(), 1);
}

// A regular file is written to its end before a pending interruption runs: the interruption then
// ends the call, but the file holds the whole text, never a cut one.
TEST_F(TextFileTest, AnInterruptionNeverCutsARegularFile) {
    ASSERT_TRUE(write_text_file(path("kept"), "old text"));
    // 70u << 20 is 73,400,320 bytes. The last byte is made a newline so that a file cut short
    // would differ in its final byte as well as in its size.
    std::string text(70u << 20, 'x');  // more than two requests
    text.back() = '\n';
    set_interrupt_hook(&testing::stop_hook);
    // testing::stop_hook makes the pending interruption throw testing::Stop once the write has
    // finished.
    EXPECT_THROW((void)write_text_file(path("kept"), text), testing::Stop);
    set_interrupt_hook(nullptr);
    // The call threw, yet the file's size matches the full text, and the old contents are gone.
    EXPECT_EQ(fs::file_size(path("kept")), text.size());
    EXPECT_EQ(contents(path("kept")), text);
}

// A FIFO without a peer waits in open(); a signal interrupts the wait, and the interrupt hook,
// which throws, ends the call.
TEST_F(TextFileTest, AnInterruptionEndsAWaitingCall) {
    // The handler does nothing. It exists only so that SIGUSR1 interrupts the blocked system call
    // instead of ending the process.
    struct sigaction quiet{}, old{};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);  // no SA_RESTART: the wait fails with EINTR
    // The previous disposition is saved so that it can be restored at the end.
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    set_interrupt_hook(&testing::stop_hook);
    // The same FIFO serves both rounds. With no peer on the other end, opening it for reading
    // waits, and so does opening it for writing.
    for (const bool reading : {true, false}) {
        std::atomic<bool> done{false};
        // The main thread's id is captured at creation. The pinger keeps signalling every 20 ms
        // because a single signal could arrive before the call has entered its wait.
        std::thread pinger([&, self = ::pthread_self()] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::pthread_kill(self, SIGUSR1);
            }
        });
        if (reading)
            EXPECT_THROW((void)read_text_file(path("fifo")), testing::Stop);
        else
            EXPECT_THROW((void)write_text_file(path("fifo"), "x"), testing::Stop);
        // done is set only after the call has thrown, so pings continue until the interruption has
        // taken effect, and the join keeps the thread from outliving the test.
        done = true;
        pinger.join();
    }
    set_interrupt_hook(nullptr);
    ::sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace qm::translate
