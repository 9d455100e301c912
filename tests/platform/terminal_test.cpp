// Lines typed at the terminal: where a line ends, and (POSIX, on a
// pseudo-terminal) that a hidden read shows nothing and leaves the terminal
// as it found it on every path.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#endif

namespace {

TEST(LineLength, EndsAtTheFirstLineBreak) {
  struct Case {
    const char* text;
    size_t length;
  } cases[] = {
      {"secret", 6},       {"secret\n", 6},   {"secret\r\n", 6}, {"secret\r", 6},
      {"", 0},             {"\r\n", 0},       {"\n", 0},         {"a\rb\n", 1},
      {"pass word\n", 9},  {"x\n\ny", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(lineLength(c.text, strlen(c.text)), c.length) << c.text;
  // Only the first n units count, and wide text follows the same rule.
  EXPECT_EQ(lineLength("abc\n", 2), 2u);
  const char16_t wide[] = u"k\u00e9y\r\n";
  EXPECT_EQ(lineLength(wide, 5), 3u);
}

#ifndef _WIN32

// A pseudo-terminal as standard input for the length of a test.
class Terminal : public ::testing::Test {
 protected:
  int master = -1, slave = -1, savedStdin = -1;
  struct termios initial;

  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Carriage returns reach the program as they are (no CR to LF mapping),
    // as a pasted CR LF line would.
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_iflag &= ~tcflag_t(ICRNL);
    t.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    ASSERT_EQ(tcgetattr(slave, &initial), 0);
    savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(dup2(slave, 0), 0);
  }

  void TearDown() override {
    if (savedStdin >= 0) {
      dup2(savedStdin, 0);
      close(savedStdin);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  bool echoIsOff() {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) == 0;
  }

  // Once the read has turned the echo off (and dropped what was typed
  // before), `act` runs on another thread.
  template <typename Act>
  std::thread whenEchoOff(Act act) {
    return std::thread([this, act] {
      for (int i = 0; i < 5000 && !echoIsOff(); i++) usleep(1000);
      act();
    });
  }

  void type(const char* text) { ASSERT_EQ(write(master, text, strlen(text)), ssize_t(strlen(text))); }

  // What the terminal showed (its echo), without waiting for more.
  std::string shown() {
    std::string out;
    char buffer[256];
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, size_t(n));
    }
    return out;
  }

  void expectRestored() {
    struct termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, initial.c_lflag);
    EXPECT_EQ(now.c_iflag, initial.c_iflag);
  }
};

TEST_F(Terminal, HiddenLineIsNotShownAndLosesItsLineBreak) {
  struct Case {
    const char* typed;
    const char* line;
  } cases[] = {{"pass word\n", "pass word"}, {"secret\r\n", "secret"}, {"\n", ""}};
  for (const Case& c : cases) {
    std::thread typist = whenEchoOff([&] { type(c.typed); });
    char out[64];
    EXPECT_EQ(readTerminalLine(out, sizeof out, true), TerminalRead::line) << c.typed;
    typist.join();
    EXPECT_STREQ(out, c.line);
    std::string echo = shown();
    EXPECT_EQ(echo.find(c.line[0] ? c.line : "\x01"), std::string::npos) << echo;
    EXPECT_NE(echo.find('\n'), std::string::npos) << "the line break is shown";
    expectRestored();
  }
}

TEST_F(Terminal, VisibleLineAndLongLine) {
  type("yes\n");
  char out[64];
  EXPECT_EQ(readTerminalLine(out, sizeof out, false), TerminalRead::line);
  EXPECT_STREQ(out, "yes");
  // The rest of a line longer than the buffer is dropped, not read as the
  // next line.
  type("abcdefghij\nnext\n");
  char small[5];
  EXPECT_EQ(readTerminalLine(small, sizeof small, false), TerminalRead::line);
  EXPECT_STREQ(small, "abcd");
  EXPECT_EQ(readTerminalLine(out, sizeof out, false), TerminalRead::line);
  EXPECT_STREQ(out, "next");
  expectRestored();
}

TEST_F(Terminal, EndOfInputRestoresTheTerminal) {
  std::thread typist = whenEchoOff([&] { type("\x04"); });  // VEOF (Ctrl-D)
  char out[64] = "untouched";
  EXPECT_EQ(readTerminalLine(out, sizeof out, true), TerminalRead::endOfInput);
  typist.join();
  EXPECT_STREQ(out, "");
  expectRestored();
}

std::atomic<int> testHandlerCalls{0};
void testHandler(int) { testHandlerCalls++; }

// Installs testHandler for `sig`; the handler before goes to `before`.
void catchWithTestHandler(int sig, struct sigaction* before) {
  struct sigaction mine;
  memset(&mine, 0, sizeof mine);
  mine.sa_handler = testHandler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(sig, &mine, before), 0);
  testHandlerCalls = 0;
}

TEST_F(Terminal, CtrlCEndsTheReadAndTheCallersHandlerComesBack) {
  struct sigaction before;
  catchWithTestHandler(SIGINT, &before);
  pthread_t reader = pthread_self();
  std::thread interrupter = whenEchoOff([reader] { pthread_kill(reader, SIGINT); });
  char out[64] = "untouched";
  EXPECT_EQ(readTerminalLine(out, sizeof out, true), TerminalRead::interrupted);
  interrupter.join();
  EXPECT_STREQ(out, "");
  expectRestored();
  // The read took the signal; the caller's handler is in place again.
  EXPECT_EQ(testHandlerCalls.load(), 0);
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, testHandler);
  sigaction(SIGINT, &before, nullptr);
}

TEST_F(Terminal, TerminationSignalIsRaisedAgainAfterTheRestore) {
  struct sigaction before;
  catchWithTestHandler(SIGTERM, &before);
  pthread_t reader = pthread_self();
  std::thread interrupter = whenEchoOff([reader] { pthread_kill(reader, SIGTERM); });
  char out[64];
  EXPECT_EQ(readTerminalLine(out, sizeof out, true), TerminalRead::interrupted);
  interrupter.join();
  expectRestored();
  EXPECT_EQ(testHandlerCalls.load(), 1);
  sigaction(SIGTERM, &before, nullptr);
}

#endif

}  // namespace
