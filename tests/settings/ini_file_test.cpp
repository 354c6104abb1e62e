/*
 * Drives IniFile against real files in a temporary folder and checks both the values it returns
 * and the bytes, inode, mode and folder contents it leaves. A read that finds no acceptable value
 * gives the default and writes it back; a write replaces the file through a temporary file and a
 * rename. FailingOps stands between IniFile and the system calls, so one chosen step can fail with
 * a chosen errno. Between BeginUpdate and the outermost EndUpdate changes stay in memory, and that
 * last call makes the single replacement and reports its result.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Tells a replaced file from one rewritten in place: a rename over the path brings in another
// inode, while writing into the file keeps the old one. st starts zeroed, so a failed stat gives
// 0.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Fails one step of reading or replacing the file. A failed write first
// writes half of what it was given, as a disk that fills up does; a failed
// read first reads one byte.
class FailingOps : public IniFileOps {
 public:
  // The step that fails; None lets each call through to the real operation.
  enum class Step { None, Open, Write, Sync, Rename, Access, OpenRead, Read };
  // Public and read at each call, so a test can switch the failure on or off while an IniFile is
  // using the object.
  Step FailAt = Step::None;
  int Error = ENOSPC;
  // Counts attempts, as it goes up before the failure check; a rename that fails is counted too.
  int Renames = 0;

  int OpenTemp(const std::string& path) override {
    if (FailAt == Step::Open) return Fail();
    return IniFileOps::OpenTemp(path);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (FailAt != Step::Write) return IniFileOps::Write(fd, data, size);
    // Given 20 bytes, the first call writes 10 and reports 10, so the caller has to come back for
    // the rest and meets the error then. A single byte cannot be halved and fails at once. The
    // flag is not reset, so a later write through the same object fails at its first call.
    if (!halfWritten_ && size > 1) {
      halfWritten_ = true;
      return IniFileOps::Write(fd, data, size / 2);
    }
    return Fail();
  }
  int Sync(int fd) override { return FailAt == Step::Sync ? Fail() : IniFileOps::Sync(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    ++Renames;
    return FailAt == Step::Rename ? Fail() : IniFileOps::Rename(from, to);
  }
  int Access(const std::string& path, int mode) override {
    return FailAt == Step::Access ? Fail() : IniFileOps::Access(path, mode);
  }
  int OpenRead(const std::string& path) override {
    return FailAt == Step::OpenRead ? Fail() : IniFileOps::OpenRead(path);
  }
  ssize_t Read(int fd, void* data, std::size_t size) override {
    if (FailAt != Step::Read) return IniFileOps::Read(fd, data, size);
    // One byte arrives before the error, so the reader already holds part of the file when it
    // fails and must not take that part for the contents.
    if (!halfRead_) {
      halfRead_ = true;
      return IniFileOps::Read(fd, data, 1);
    }
    return Fail();
  }

 private:
  int Fail() const {
    // errno is set last before the return, so no other call can change it before the caller looks.
    errno = Error;
    return -1;
  }
  bool halfWritten_ = false;
  bool halfRead_ = false;
};

TEST(IniFile, ReadsWriteDefaultsBackAndLeaveAcceptableLinesAlone) {
  TempFolder folder;
  const std::string path = folder / "TAVOK.INI";
  {
    IniFile ini(path);  // no file yet: each read adds its default
    EXPECT_EQ(ini.ReadInteger("S", "N", 5), 5);
    EXPECT_EQ(ini.ReadBool("S", "B", true), true);
    EXPECT_EQ(ini.ReadFloat("S", "F", 2.0, '.'), 2.0);
    EXPECT_EQ(ini.ReadString("S", "T", "text"), "text");
    // The lines stand in the order of the reads, since each missing key is added after the
    // section's last entry. The check runs while ini is still alive: outside an update a default
    // is on disk once its read returns.
    EXPECT_EQ(ReadBytes(path), "[S]\r\nN=5\r\nB=True\r\nF=2\r\nT=text\r\n");
  }
  // Each line is in a form that the reads accept but would not write themselves: $10 is
  // hexadecimal for 16, "on" is true, and T loses its blanks and then its quotes to give x.
  const std::string acceptable = "[s]\r\nn=$10\r\nB=on\r\nF = 1.5\r\nT=  'x'  \r\n";
  WriteBytes(path, acceptable);
  const ino_t before = InodeOf(path);
  {
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "N", 5), 16);
    EXPECT_EQ(ini.ReadBool("S", "B", false), true);
    EXPECT_EQ(ini.ReadFloat("S", "F", 2.0, '.'), 1.5);
    EXPECT_EQ(ini.ReadString("S", "T", "text"), "x");
  }
  EXPECT_EQ(ReadBytes(path), acceptable);
  EXPECT_EQ(InodeOf(path), before) << "an acceptable file is not rewritten";

  // None of these is acceptable: 1,5 has the wrong separator for '.', and the quotes around
  // nothing leave an empty string, for which ReadString gives its default.
  WriteBytes(path, "[S]\r\nN=abc\r\nB=maybe\r\nF=1,5\r\nT=\"\"\r\n");
  {
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "N", 5), 5);
    EXPECT_EQ(ini.ReadBool("S", "B", true), true);
    EXPECT_EQ(ini.ReadFloat("S", "F", 2.0, '.'), 2.0);
    EXPECT_EQ(ini.ReadString("S", "T", "text"), "text");
  }
  EXPECT_EQ(ReadBytes(path), "[S]\r\nN=5\r\nB=True\r\nF=2\r\nT=text\r\n");
}

TEST(IniFile, WritesReplaceTheFileKeepingItsModeAndLeaveNothingBehind) {
  TempFolder folder;
  const std::string path = folder / "TAVOK.INI";
  WriteBytes(path, "[S]\r\nA=1\r\n");
  ::chmod(path.c_str(), 0640);
  const ino_t before = InodeOf(path);
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteInteger("S", "A", 2).Ok());
  // Checked at once: a later replacement may reuse the freed inode number.
  EXPECT_NE(InodeOf(path), before) << "replaced by rename, not rewritten in place";
  // The value ends at the first line break; written whole, "two" would become a line of its own in
  // the file.
  ASSERT_TRUE(ini.WriteString("S", "B", "one\r\ntwo").Ok());  // a value is one line
  ASSERT_TRUE(ini.WriteString("S", "C", std::string(300, 'x')).Ok());
  EXPECT_EQ(ReadBytes(path), "[S]\r\nA=2\r\nB=one\r\nC=" + std::string(255, 'x') + "\r\n");
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky. A new temporary file does not get 0640 by itself, so the mode has to be carried over
  // from the old file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"TAVOK.INI"});
}

TEST(IniFile, AFailedReplacementLeavesTheOldFileAndSaysWhy) {
  using Step = FailingOps::Step;
  const struct {
    Step FailAt;
    int Error;
  } cases[] = {
      {Step::Open, EACCES},  {Step::Write, ENOSPC}, {Step::Sync, EIO},
      {Step::Rename, EXDEV}, {Step::Access, EROFS},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const std::string path = folder / "TAVOK.INI";
    // The comment line is there so that a file rebuilt from its keys alone would not pass for the
    // old one.
    const std::string old = "[S]\r\nA=1\r\n; kept\r\n";
    WriteBytes(path, old);
    // Declared before ini, which is given its address, so it is destroyed after it.
    FailingOps ops;
    ops.FailAt = c.FailAt;
    ops.Error = c.Error;
    IniFile ini(path, &ops);
    const IniResult result = ini.WriteInteger("S", "A", 2);
    // The result must be a failure before its text is worth searching; the message has to name
    // both the path and the system's reason.
    ASSERT_FALSE(result.Ok()) << std::strerror(c.Error);
    EXPECT_NE(result.Error.find(path), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find(std::strerror(c.Error)), std::string::npos) << result.Error;
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"TAVOK.INI"}) << result.Error;
    // The copy in memory went with the failure: reads see the file on disk.
    ops.FailAt = Step::None;
    // 1 is the value on disk. 2 would mean that the failed write was still held in memory, and 9
    // that the file was not read at all.
    EXPECT_EQ(ini.ReadInteger("S", "A", 9), 1);
  }
}

TEST(IniFile, UpdatesReplaceTheFileOnceAtTheOutermostEnd) {
  TempFolder folder;
  const std::string path = folder / "TAVOK.INI";
  FailingOps ops;
  IniFile ini(path, &ops);
  ini.BeginUpdate();
  EXPECT_EQ(ini.ReadInteger("S", "A", 1), 1);
  ini.WriteInteger("S", "B", 2);
  // Updates nest: this second call means that the next EndUpdate only closes the inner level and
  // returns Ok without touching the disk.
  ini.BeginUpdate();
  ini.WriteBool("T", "C", true);
  EXPECT_TRUE(ini.EndUpdate().Ok());
  EXPECT_FALSE(fs::exists(path)) << "nothing reaches the disk inside an update";
  EXPECT_EQ(ini.ReadInteger("S", "B", 0), 2) << "reads inside an update see its writes";
  EXPECT_TRUE(ini.EndUpdate().Ok());
  EXPECT_EQ(ops.Renames, 1);
  EXPECT_EQ(ReadBytes(path), "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=True\r\n");

  ini.BeginUpdate();
  // A is already 1, so the default 7 is not used and the document stays as it was.
  ini.ReadInteger("S", "A", 7);
  EXPECT_TRUE(ini.EndUpdate().Ok());
  EXPECT_EQ(ops.Renames, 1) << "an update that changed nothing writes nothing";

  ops.FailAt = FailingOps::Step::Write;
  ini.BeginUpdate();
  ini.WriteInteger("S", "A", 3);
  ini.WriteInteger("S", "B", 4);
  // The two writes before this cannot know whether the disk will take them, so the failure comes
  // out here, once for the whole update. ENOSPC is what FailingOps reports unless told otherwise.
  const IniResult failed = ini.EndUpdate();
  EXPECT_FALSE(failed.Ok());
  EXPECT_NE(failed.Error.find(std::strerror(ENOSPC)), std::string::npos) << failed.Error;
  EXPECT_EQ(ReadBytes(path), "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=True\r\n");
}

TEST(IniFile, SeesChangesOtherProgramsMakeToTheFile) {
  TempFolder folder;
  const std::string path = folder / "TAVOK.INI";
  WriteBytes(path, "[S]\r\nA=1\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
  // An editor that saves by rename, then one that rewrites in place.
  WriteBytes(folder / "new", "[S]\r\nA=2\r\n");
  fs::rename(folder / "new", path);
  EXPECT_EQ(ini.ReadInteger("S", "A", 0), 2);
  // The new text is two bytes longer than the last, so the size differs even if both writes fall
  // within one tick of the file's clock.
  WriteBytes(path, "[S]\r\nA=345\r\n");
  EXPECT_EQ(ini.ReadInteger("S", "A", 0), 345);
  // A write starts from the file as it now is.
  fs::remove(path);
  ASSERT_TRUE(ini.WriteInteger("S", "B", 5).Ok());
  // A=345 was read earlier but went with the removed file. Had the write started from the copy in
  // memory, that line would have come back.
  EXPECT_EQ(ReadBytes(path), "[S]\r\nB=5\r\n");
}

TEST(IniFile, WritesGoThroughALinkToItsTarget) {
  TempFolder folder;
  const std::string target = folder / "real.INI";
  const std::string link = folder / "TAVOK.INI";
  WriteBytes(target, "[S]\r\nA=1\r\n");
  fs::create_symlink(target, link);
  IniFile ini(link);
  ASSERT_TRUE(ini.WriteInteger("S", "A", 2).Ok());
  // A rename onto the link's own path would put a plain file in place of the link and leave the
  // target with the old value, so the replacement has to happen at the target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "[S]\r\nA=2\r\n");
}

// Whatever stands at the path, reads give the defaults and nothing there is
// lost or replaced; writes fail with the reason.
TEST(IniFile, SomethingOtherThanAFileAtThePath) {
  TempFolder folder;
  WriteBytes(folder / "plain", "not a folder");
  fs::create_directory(folder / "dir");
  WriteBytes(folder / "dir/inside", "x");
  // Opening a FIFO for reading normally blocks until a writer comes, and none comes here, so a
  // plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  const struct {
    std::string Path;
    const char* Reason;
  } cases[] = {
      {folder / "plain/TAVOK.INI", std::strerror(ENOTDIR)},
      {folder / "missing/TAVOK.INI", std::strerror(ENOENT)},
      {folder / "dir", std::strerror(EISDIR)},
      {folder / "fifo", "not a regular file"},
  };
  for (const auto& c : cases) {
    IniFile ini(c.Path);
    EXPECT_EQ(ini.ReadInteger("S", "A", 7), 7) << c.Path;
    EXPECT_EQ(ini.ReadString("S", "B", "b"), "b") << c.Path;
    const IniResult result = ini.WriteInteger("S", "A", 1);
    EXPECT_NE(result.Error.find(c.Path), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find(c.Reason), std::string::npos) << result.Error;
  }
  EXPECT_EQ(ReadBytes(folder / "plain"), "not a folder");
  EXPECT_EQ(ReadBytes(folder / "dir/inside"), "x");
  EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
  // Just plain, dir and fifo: the folder "missing" was not created for the second row, and no
  // temporary file was left.
  EXPECT_EQ(folder.Names().size(), 3u);
}

// A file that cannot be read (no read permission, an I/O error part way)
// reads as empty, so its values are the defaults; writing it would lose
// what could not be read, so every write fails and says why.
TEST(IniFile, AnUnreadableFileIsNeverReplaced) {
  using Step = FailingOps::Step;
  const struct {
    Step FailAt;
    int Error;
  } cases[] = {{Step::OpenRead, EACCES}, {Step::Read, EIO}};
  for (const auto& c : cases) {
    TempFolder folder;
    const std::string path = folder / "TAVOK.INI";
    WriteBytes(path, "[S]\r\nA=1\r\n");
    FailingOps ops;
    ops.FailAt = c.FailAt;
    ops.Error = c.Error;
    IniFile ini(path, &ops);
    EXPECT_EQ(ini.ReadInteger("S", "A", 7), 7) << std::strerror(c.Error);
    // Only the reading step is made to fail; the writing steps would work, so the refusal comes
    // from the earlier failure to read.
    const IniResult result = ini.WriteInteger("S", "A", 2);
    EXPECT_NE(result.Error.find(path), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find(std::strerror(c.Error)), std::string::npos) << result.Error;
    // No replacement was even tried, which is stronger than finding the old bytes afterwards.
    EXPECT_EQ(ops.Renames, 0);
    EXPECT_EQ(ReadBytes(path), "[S]\r\nA=1\r\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"TAVOK.INI"});
  }
}

// Bytes no settings file should hold: every value read is a default, and a
// write adds its section at the end with every old byte kept.
TEST(IniFile, GarbageInTheFileIsKeptByteForByte) {
  std::string everyByte;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  }
  // The row with NUL bytes gives its length, 12, because a string built from the bare literal
  // would stop at the first NUL and hold only "[S".
  const std::string cases[] = {
      everyByte,
      std::string(2 * 1024 * 1024, 'q'),         // one huge line, no line end
      "[\x81\r\n\x82=\x9f\xfc\r\n\xff\xfe\x81",  // lone and broken lead bytes
      std::string("[S\0]\r\nA\0=1\r\n", 12),     // NUL bytes
      "[[[[\r\n]]]]\r\n=====\r\n[]\r\n=\r\n",
  };
  for (const std::string& old : cases) {
    TempFolder folder;
    const std::string path = folder / "TAVOK.INI";
    WriteBytes(path, old);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 25), 25);
    const std::string now = ReadBytes(path);
    // Checked with ASSERT because substr below throws when its start lies past the end, as it
    // would if the file had shrunk.
    ASSERT_GE(now.size(), old.size());
    EXPECT_EQ(now.substr(0, old.size()), old);
    const std::string added = now.substr(old.size());
    // The added part is searched and not compared whole, since what comes before the header
    // depends on how the old bytes end: a last line with no line end needs one first.
    EXPECT_NE(added.find("[Settings]"), std::string::npos) << added;
    EXPECT_NE(added.find("Speed=25"), std::string::npos) << added;
    EXPECT_EQ(added.back(), '\n');
  }
}

}  // namespace
