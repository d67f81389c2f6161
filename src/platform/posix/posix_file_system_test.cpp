/*
 * Checks PosixFileSystem against real files, directories, FIFOs and devices: what opens, what is
 * refused and with which words, and how reading ends. The fixture makes a temporary directory
 * before a test and removes it with its contents afterwards. A test writes a file there, passes
 * its path to open_ok() and drains the result with read_all(), or calls open() itself and looks
 * into the OpenFailure. Opens that might block go through open_without_blocking(), so that a
 * regression shows up as a failure and not as a hung run. The errno mapping is tested on its own,
 * without a file.
 */
#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace kesta {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kesta-files-XXXXXX").string();
    // mkdtemp() overwrites the six X's in place, so it needs a writable string, and `pattern`
    // holds the real name only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file before a caller opens it. Binary mode keeps "\r\n" and zero bytes as
    // given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Reads to the end; the status that ended the reading goes to `last`.
  static std::string read_all(InputFile& file, InputFile::Status& last) {
    std::string bytes;
    std::uint8_t byte = 0;
    // The status is stored before it is compared, so `last` tells a normal end from an error once
    // the loop stops.
    while ((last = file.read_byte(byte)) == InputFile::Status::kByte) {
      bytes += static_cast<char>(byte);
    }
    return bytes;
  }

  // Null after a failed open, which is already recorded as a test failure; callers must check for
  // null before they read. ASSERT_* cannot be used here because it returns no value.
  static std::unique_ptr<InputFile> open_ok(PosixFileSystem& files, const std::string& name) {
    auto opened = files.open(name);
    if (auto* failure = std::get_if<OpenFailure>(&opened)) {
      ADD_FAILURE() << name << ": " << failure->message;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<InputFile>>(opened));
  }

  fs::path dir_;
};

TEST_F(PosixFileSystemTest, ReadsEveryByteAcrossBufferRefillsThenEnds) {
  std::string content;
  // 10,000 bytes need three fills of the 4096-byte buffer: 4096, 4096 and 1808. Since 7 is odd,
  // the values pass through all 256 bytes, zero and 0xFF among them.
  for (int i = 0; i < 10'000; ++i) content += static_cast<char>(i * 7 % 256);
  PosixFileSystem files;
  auto file = open_ok(files, write_file("FARM1.PXL", content));
  ASSERT_NE(file, nullptr);
  InputFile::Status last{};
  EXPECT_EQ(read_all(*file, last), content);
  EXPECT_EQ(last, InputFile::Status::kEnd);
  std::uint8_t byte = 0;
  // The end must be repeatable: with the buffer used up, another call asks the system again and
  // gets zero bytes again.
  EXPECT_EQ(file->read_byte(byte), InputFile::Status::kEnd);
}

TEST_F(PosixFileSystemTest, AnEmptyFileEndsAtOnce) {
  PosixFileSystem files;
  auto file = open_ok(files, write_file("EMPTY.PXL", ""));
  ASSERT_NE(file, nullptr);
  std::uint8_t byte = 0;
  EXPECT_EQ(file->read_byte(byte), InputFile::Status::kEnd);
}

TEST_F(PosixFileSystemTest, NamesAreRelativeToTheCurrentDirectory) {
  write_file("FARM2.PXL", "12,34\r\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  PosixFileSystem files;
  auto file = open_ok(files, "FARM2.PXL");
  // The current directory belongs to the whole process, so it is put back before an assertion can
  // leave the test. The open descriptor still reads the file from anywhere.
  fs::current_path(before);
  ASSERT_NE(file, nullptr);
  InputFile::Status last{};
  EXPECT_EQ(read_all(*file, last), "12,34\r\n");
}

TEST_F(PosixFileSystemTest, OpenFailuresReadAsBasicReportedThem) {
  write_file("plain", "x");
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string name;
    std::string message;
  };
  // A missing parent directory gives ENOENT just as a missing file does. The folder itself opens
  // for reading and is refused only by the mode check that follows.
  const Case cases[] = {
      {(dir_ / "FARM9.PXL").string(), "File not found"},
      {(dir_ / "nowhere" / "FARM1.PXL").string(), "File not found"},
      {(dir_ / "folder").string(), "Path/File access error"},
      {(dir_ / "plain" / "FARM1.PXL").string(), "Path/File access error"},  // ENOTDIR
      {(dir_ / std::string(300, 'a')).string(), "Path/File access error"},  // ENAMETOOLONG
  };
  PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = files.open(c.name);
    ASSERT_TRUE(std::holds_alternative<OpenFailure>(opened));
    EXPECT_EQ(std::get<OpenFailure>(opened).message, c.message);
  }
}

// Opens `name` on another thread; a refusal that blocks instead (a FIFO's open waits for a
// writer) fails the test, and a writer is then opened to let it go.
std::variant<std::unique_ptr<InputFile>, OpenFailure> open_without_blocking(
    const std::string& name) {
  PosixFileSystem files;
  // The lambda borrows `files` and `name`; both outlive it because each path below calls get()
  // before returning.
  auto opening = std::async(std::launch::async, [&] { return files.open(name); });
  if (opening.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    ADD_FAILURE() << name << ": the open blocks";
    const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
    // The writer stays open until the other thread's open has returned; closing it first could
    // leave that thread without its partner.
    auto opened = opening.get();
    if (writer >= 0) ::close(writer);
    return opened;
  }
  return opening.get();
}

TEST_F(PosixFileSystemTest, WhatIsNoRegularFileIsRefusedAtTheOpenWithoutBlockingAndSaysWhatItIs) {
  const std::string fifo = (dir_ / "FARM1.PXL").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string name;
    std::string kind;
  };
  const Case cases[] = {
      {fifo, "is a FIFO, not a file"},  // no writer: a blocking open never returns
      {"/dev/zero", "is a character device, not a file"},  // never ends
      {"/dev/null", "is a character device, not a file"},
      {(dir_ / "folder").string(), "is a directory, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_without_blocking(c.name);
    ASSERT_TRUE(std::holds_alternative<OpenFailure>(opened));
    EXPECT_EQ(std::get<OpenFailure>(opened).message, "Path/File access error");
    EXPECT_EQ(std::get<OpenFailure>(opened).reason, c.name + " " + c.kind);
  }
  // A FIFO with a writer that says nothing is refused as well: a read would wait for it.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  // On Linux O_RDWR opens a FIFO without waiting for another end, and this descriptor then counts
  // as its writer.
  ASSERT_GE(writer, 0);
  auto opened = open_without_blocking(fifo);
  ::close(writer);
  ASSERT_TRUE(std::holds_alternative<OpenFailure>(opened));
  EXPECT_EQ(std::get<OpenFailure>(opened).message, "Path/File access error");
}

TEST_F(PosixFileSystemTest, AFailedOpenTellsStandardErrorWhatTheSystemSaid) {
  PosixFileSystem files;
  const std::string name = (dir_ / "FARM9.PXL").string();
  auto opened = files.open(name);
  ASSERT_TRUE(std::holds_alternative<OpenFailure>(opened));
  EXPECT_EQ(std::get<OpenFailure>(opened).reason, name + ": No such file or directory");
}

TEST(PosixFileErrorTest, ErrnoValuesMapToBasicMessages) {
  // Permission errors cannot be provoked when the tests run as root; the mapping still holds.
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "File not found"},          {EACCES, "Permission denied"},
      {EPERM, "Permission denied"},        {EIO, "Device I/O error"},
      {EISDIR, "Path/File access error"},  {ELOOP, "Path/File access error"},
      {ENOTDIR, "Path/File access error"},
  };
  for (const auto& [error, message] : cases) {
    EXPECT_EQ(open_failure_message(error), message) << error;
  }
}

TEST_F(PosixFileSystemTest, AReadErrorIsADeviceIoError) {
  // Reading this process's memory at address 0 fails with EIO after a successful open.
  PosixFileSystem files;
  // Its mode says regular file, so it passes the check that refuses devices and the failure comes
  // at the first read.
  auto file = open_ok(files, "/proc/self/mem");
  ASSERT_NE(file, nullptr);
  std::uint8_t byte = 0;
  EXPECT_EQ(file->read_byte(byte), InputFile::Status::kError);
  EXPECT_EQ(file->error_message(), "Device I/O error");
  // The error is sticky: once a read has failed, later calls return kError without reading again.
  EXPECT_EQ(file->read_byte(byte), InputFile::Status::kError);
}

}  // namespace
}  // namespace kesta
