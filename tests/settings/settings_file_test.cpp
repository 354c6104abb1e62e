/*
 * Checks how settings travel between the globals Prefs and MessageText and an INI file, and how
 * the program picks that file when it starts. Loading fills the globals and writes defaults back
 * for missing or unacceptable values; saving writes the globals out and touches only lines whose
 * text differs. The fixture puts stale data in the globals before each test, so a loaded value can
 * only have come from the load. The later tests cover the choice of path, the making of its
 * folder, the clearing of leftovers from a killed save and the search for the code table.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/staged_file.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The complete file that a load creates from nothing, in the order in which the load asks for the
// keys. It is built anew at each call, so tests can change or extend their copy.
std::vector<std::string> FirstRunLines() {
  std::vector<std::string> lines = {"[Messages]"};
  for (int n = 1; n <= 10; ++n) lines.push_back("A" + std::to_string(n) + "=");
  const std::vector<std::string> settings = {
      "",
      "[Settings]",
      "Port=0",
      "Speed=25",
      "Weight=50",
      "Side Tone=True",
      "Paddle Enabled=False",
      "Paddle Reverse=False",
      "Pitch=800",
      "Loop Interval=2",
      "Loop Max=15",
      "PTT Enabled=False",
      "PTT Before=0",
      "PTT After=0",
      "HideToolBar=False",
  };
  lines.insert(lines.end(), settings.begin(), settings.end());
  return lines;
}

// Each line gets a line end, the last one too, so joining {"A", "B"} gives "A\r\nB\r\n".
std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Undoes Join. A last piece without a line end still counts as a line, while a final "\r\n" adds
// no empty line after it. A lone "\n" does not split, so it would show up inside a line.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // end gets its value in the condition, before the body or the step uses it; the step skips the
  // two bytes of the line end.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// A save that replaces the file changes this number even when the bytes come out the same, so
// comparing it shows that nothing was written at all.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

class FailingWrites : public IniFileOps {
 public:
  // Off at first, so a test can load normally and then let the disk fill up before it saves.
  bool Fail = false;
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (!Fail) return IniFileOps::Write(fd, data, size);
    errno = ENOSPC;
    return -1;
  }
};

// Every field away from its default, so a load that misses one shows.
TPrefs Scrambled() {
  // The values go by position and must follow the order in which TPrefs declares its fields; a
  // field put in between shifts the ones after it.
  return {9, 9, 9, false, true, true, 9.0, 9, 9, true, 9, 9, true};
}

class SettingsFile : public ::testing::Test {
 protected:
  // Prefs and MessageText are shared by the whole process, so what an earlier test left in them
  // has to be overwritten. Messages are numbered from 1 to Count.
  void SetUp() override {
    Prefs = Scrambled();
    for (int n = 1; n <= TMessageText::Count; ++n) MessageText[n] = "stale";
  }
  TempFolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  const std::string path_ = folder_ / "TAVOK.INI";
};

TEST_F(SettingsFile, FirstRunWritesTheWholeFileInReadOrder) {
  {
    IniFile ini(path_);
    EXPECT_TRUE(LoadSettings(ini, '.').Ok());
  }
  // Equality with a fresh record shows that each compared field was set from its default and kept
  // nothing of the scrambled values.
  EXPECT_EQ(Prefs, TPrefs());
  for (int n = 1; n <= TMessageText::Count; ++n) EXPECT_EQ(MessageText[n], "") << n;
  EXPECT_EQ(Lines(ReadBytes(path_)), FirstRunLines());

  // The next run finds every value acceptable and writes nothing.
  const ino_t written = InodeOf(path_);
  IniFile again(path_);
  EXPECT_TRUE(LoadSettings(again, '.').Ok());
  // An unchanged inode means that no replacement took place, which comparing bytes could not tell.
  EXPECT_EQ(InodeOf(path_), written);
}

struct WriteBackCase {
  const char* Line;  // replaces the first-run line of its key
  char Separator;
  // Left null where the record is expected to be all defaults.
  std::function<void(TPrefs&)> Loaded;  // the record's change from the defaults
  // Equal to Line where the value was accepted. The spelling is then kept as it was found: Port=$1
  // stays $1 although it loads as 1.
  const char* LineAfter;
  // Stays null both for an accepted value and for an empty one, which is replaced without a note.
  const char* Reason = nullptr;  // why the load says the value was replaced, if it says so
};

TEST_F(SettingsFile, UnacceptableValuesTakeTheirDefaultAndAreWrittenBack) {
  const char* const notInteger = "not a whole number";
  const char* const notBool = "not True or False";
  const char* const notPointFloat = "not a number (with \".\" as its decimal separator)";
  const char* const notCommaFloat = "not a number (with \",\" as its decimal separator)";
  const WriteBackCase cases[] = {
      {"Speed=fast", '.', nullptr, "Speed=25", notInteger},
      {"Speed=25x", '.', nullptr, "Speed=25", notInteger},
      {"Speed=", '.', nullptr, "Speed=25"},  // empty: not set yet, no complaint
      {"Speed", '.', nullptr, "Speed=25"},
      {"Speed=99", '.', [](TPrefs& p) { p.Speed = 99; }, "Speed=99"},
      {"Port=7", '.', [](TPrefs& p) { p.Port = 7; }, "Port=7"},
      {"Port=$1", '.', [](TPrefs& p) { p.Port = 1; }, "Port=$1"},
      {"Pitch= 700 ", '.', [](TPrefs& p) { p.Pitch = 700; }, "Pitch= 700 "},
      {"PTT Before=-5", '.', [](TPrefs& p) { p.PTTBefore = -5; }, "PTT Before=-5"},
      {"Side Tone=off", '.', [](TPrefs& p) { p.SideTone = false; }, "Side Tone=off"},
      {"Side Tone=maybe", '.', nullptr, "Side Tone=True", notBool},
      {"HideToolBar=yes", '.', [](TPrefs& p) { p.HideToolBar = true; }, "HideToolBar=yes"},
      {"Loop Interval=1.5", '.', [](TPrefs& p) { p.LoopInterval = 1.5; }, "Loop Interval=1.5"},
      {"Loop Interval=1,5", '.', nullptr, "Loop Interval=2", notPointFloat},
      {"Loop Interval=1,5", ',', [](TPrefs& p) { p.LoopInterval = 1.5; }, "Loop Interval=1,5"},
      {"Loop Interval=1.5", ',', nullptr, "Loop Interval=2", notCommaFloat},
  };
  for (const WriteBackCase& c : cases) {
    const std::string line = c.Line;
    // For the row "Speed", which has no '=', find gives npos and substr then returns the whole
    // line, which is the key.
    const std::string key = line.substr(0, line.find('='));
    std::vector<std::string> lines = FirstRunLines();
    for (std::string& l : lines) {
      // The '=' is part of the match so that only a line with exactly this key is replaced, not
      // one whose key merely begins with it.
      if (l.starts_with(key + "=")) l = line;
    }
    WriteBytes(path_, Join(lines));
    // SetUp runs once per test and not once per row, so the record is spoiled again here.
    Prefs = Scrambled();
    IniFile ini(path_);
    const SettingsLoad load = LoadSettings(ini, c.Separator);
    // A bad value is no error: Ok speaks only of the file, and the replaced values are told
    // separately.
    EXPECT_TRUE(load.Ok()) << line;
    TPrefs expected;
    // A std::function made from a null pointer is empty and tests false; calling it would throw.
    if (c.Loaded) c.Loaded(expected);
    EXPECT_EQ(Prefs, expected) << line;
    for (std::string& l : lines) {
      // lines now becomes what the file should hold after the load: the one line is swapped and
      // the others must come back untouched.
      if (l == line) l = c.LineAfter;
    }
    EXPECT_EQ(Lines(ReadBytes(path_)), lines) << line;
    std::vector<std::string> notes;
    if (c.Reason != nullptr) {
      // The default in the note is cut from LineAfter, so "Speed=25" gives a note that ends in
      // "replaced by the default 25".
      const std::string after = c.LineAfter;
      notes.push_back(line + " in [Settings] of \"" + path_ + "\" is " + c.Reason +
                      ": replaced by the default " + after.substr(after.find('=') + 1));
    }
    EXPECT_EQ(load.Replaced, notes);
    // Written back, the value is said to be replaced once only.
    IniFile next(path_);
    EXPECT_EQ(LoadSettings(next, c.Separator).Replaced, std::vector<std::string>{}) << line;
  }
}

TEST_F(SettingsFile, ReplacedValuesAreNamedInReadOrderEvenWhenTheWriteBackFails) {
  // Pitch stands before Paddle Enabled in the file but is read after it, so the notes can only
  // match below if they follow the order of reading.
  WriteBytes(path_, "[Settings]\r\nSpeed=fast\r\nPitch=high\r\nPaddle Enabled=2\r\n");
  FailingWrites ops;
  ops.Fail = true;  // nothing is written back: the values stay bad on disk
  IniFile ini(path_, &ops);
  SettingsLoad load = LoadSettings(ini, '.');
  EXPECT_FALSE(load.Ok());
  // The notes are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(load.Replaced.size(), 3u);
  EXPECT_TRUE(load.Replaced[0].starts_with("Speed=fast in [Settings]")) << load.Replaced[0];
  EXPECT_TRUE(load.Replaced[1].starts_with("Paddle Enabled=2 in [Settings]")) << load.Replaced[1];
  EXPECT_TRUE(load.Replaced[2].starts_with("Pitch=high in [Settings]")) << load.Replaced[2];
  // Taking the notes empties the list in the IniFile, so a second caller does not report them
  // again.
  EXPECT_EQ(ini.TakeReplacedValues(), std::vector<std::string>{}) << "taken by the load";
}

TEST_F(SettingsFile, SectionAndKeyNamesAreCaseBlind) {
  WriteBytes(path_, "[MESSAGES]\r\na1=CQ\r\n[SETTINGS]\r\nspeed=30\r\nSIDE TONE=false\r\n");
  IniFile ini(path_);
  LoadSettings(ini, '.');
  EXPECT_EQ(MessageText[1], "CQ");
  EXPECT_EQ(Prefs.Speed, 30);
  EXPECT_FALSE(Prefs.SideTone);
  const std::vector<std::string> lines = Lines(ReadBytes(path_));
  ASSERT_GE(lines.size(), 7u);
  // The missing A2 joins the section under its existing spelling, straight after a1 and ahead of
  // [SETTINGS].
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"[MESSAGES]", "a1=CQ", "A2="}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[SETTINGS]"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "speed=30"), 1);
  // Had a name been compared exactly, the load would have missed the old line and added a second
  // one in its own spelling.
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.starts_with("Speed=") || line.starts_with("Side Tone=")) << line;
    EXPECT_NE(line, "[Settings]");
  }
}

TEST_F(SettingsFile, AnOperatorsFileLoadsUnchangedAndSavesOnlyWhatDiffers) {
  const std::string original = Fixture("operator.ini");
  WriteBytes(path_, original);
  const ino_t before = InodeOf(path_);
  IniFile ini(path_);
  EXPECT_TRUE(LoadSettings(ini, '.').Ok());
  EXPECT_EQ(InodeOf(path_), before) << "a complete file is not written at start-up";

  TPrefs expected;
  expected.Speed = 30;
  expected.Pitch = 700;
  expected.LoopInterval = 2.5;
  expected.PTTEnabled = true;
  expected.PTTBefore = 50;
  expected.PTTAfter = 100;
  EXPECT_EQ(Prefs, expected);
  EXPECT_EQ(MessageText[1], "CQ CQ DE JA1ZZZ K");
  EXPECT_EQ(MessageText[2], "TU 5NN");
  // The last characters of this CP932 text have '[', ']' or a backslash as their second byte; each
  // doubled backslash in the literal is the single byte 0x5C. They must not be taken for syntax on
  // the way in.
  EXPECT_EQ(MessageText[3], "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd \x83[\x83]\x95\\\x83\\");

  // "Save settings" after the speed box moved to 35: only the lines whose
  // text differs change; the foreign section, the unused key, the comment and
  // the CP932 message stay byte for byte.
  Prefs.Speed = 35;
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  std::string expectedBytes = original;
  // Besides the speed, two lines change although their values do not: saving compares text, and
  // "yes" or a quoted message is not how the program writes them.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Speed=30", "Speed=35"},
                                 {"Side Tone=yes", "Side Tone=True"},
                                 {"A2=  \"TU 5NN\"  ", "A2=TU 5NN"}}) {
    // The text must be in the fixture file: find would otherwise give npos, and replace throws for
    // a position past the end.
    expectedBytes.replace(expectedBytes.find(from), from.size(), to);
  }
  EXPECT_EQ(ReadBytes(path_), expectedBytes);
}

TEST_F(SettingsFile, KeysMissingAtSaveAreAppendedInSaveOrder) {
  WriteBytes(path_, "[Settings]\r\nSpeed=30\r\n");
  Prefs = TPrefs();
  Prefs.Speed = 31;
  MessageText[1] = "CQ";
  for (int n = 2; n <= TMessageText::Count; ++n) MessageText[n] = "";
  IniFile ini(path_);
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  // Speed is replaced where it stands, and the missing keys follow in the order of saving, which
  // starts with the PTT keys and so differs from the order of loading. [Messages] did not exist,
  // so it comes last, after a blank line.
  std::vector<std::string> expected = {"[Settings]",
                                       "Speed=31",
                                       "PTT Enabled=False",
                                       "PTT Before=0",
                                       "PTT After=0",
                                       "Port=0",
                                       "Weight=50",
                                       "Side Tone=True",
                                       "Pitch=800",
                                       "Loop Interval=2",
                                       "Loop Max=15",
                                       "Paddle Enabled=False",
                                       "Paddle Reverse=False",
                                       "HideToolBar=False",
                                       "",
                                       "[Messages]",
                                       "A1=CQ"};
  for (int n = 2; n <= 10; ++n) expected.push_back("A" + std::to_string(n) + "=");
  EXPECT_EQ(Lines(ReadBytes(path_)), expected);
}

TEST_F(SettingsFile, MessagesComeBackAsTheFileFormsThem) {
  const std::string japanese = "\x83\x65\x83\x58\x83\x67 \x95\\\x83\\ CQ";  // テスト 表ソ CQ
  // A message is stored without escapes, so the file's own reading rules apply to it on the way
  // back: outer blanks and one pair of quotes go, a line break ends it, and 255 bytes is the
  // limit.
  const struct {
    std::string Saved;
    std::string Loaded;
  } cases[] = {
      {"  CQ DE JA1ZZZ  ", "CQ DE JA1ZZZ"},
      {"\"CQ TEST\"", "CQ TEST"},
      {"'5NN TU'", "5NN TU"},
      {std::string(300, 'E'), std::string(255, 'E')},
      {japanese, japanese},
      {"first line\r\nsecond", "first line"},
  };
  for (int n = 1; n <= TMessageText::Count; ++n) MessageText[n] = "";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The table counts from 0 and the messages from 1, so row 0 is saved as A1 and the sixth row
    // as A6.
    MessageText[static_cast<int>(i) + 1] = cases[i].Saved;
  }
  {
    IniFile ini(path_);
    ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  }
  // Spoiled once more, because the saved texts are still in memory and would hide a load that did
  // nothing.
  for (int n = 1; n <= TMessageText::Count; ++n) MessageText[n] = "stale";
  IniFile ini(path_);
  LoadSettings(ini, '.');
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(MessageText[static_cast<int>(i) + 1], cases[i].Loaded) << cases[i].Saved;
  }

  // A longer value put in the file by hand reads as its first 255 bytes.
  WriteBytes(path_, "[Messages]\r\nA1=" + std::string(300, 'T') + "\r\n");
  // A new IniFile, so what is read comes from the bytes just put on disk.
  IniFile edited(path_);
  LoadSettings(edited, '.');
  EXPECT_EQ(MessageText[1], std::string(255, 'T'));
}

TEST_F(SettingsFile, AFailedStartUpWriteIsOneErrorAndTheDefaultsStillLoad) {
  WriteBytes(folder_ / "plain", "a file, not a folder");
  // Uses a plain file as if it were a folder, so neither the settings file nor a temporary one can
  // be made there.
  const std::string path = folder_ / "plain/TAVOK.INI";
  IniFile ini(path);
  const IniResult result = LoadSettings(ini, '.');
  // Compared whole and not searched: although each missing value wanted its default written, the
  // reason must appear once and not once per key.
  EXPECT_EQ(result.Error, "Cannot write \"" + path + "\": " + std::strerror(ENOTDIR));
  EXPECT_EQ(Prefs, TPrefs());
  EXPECT_EQ(MessageText[1], "");
}

TEST_F(SettingsFile, AFailedSaveKeepsTheOldFileAndTheSettingsInMemory) {
  const std::string original = Fixture("operator.ini");
  WriteBytes(path_, original);
  FailingWrites ops;
  // Fail is still false here, so the load below reads and writes normally.
  IniFile ini(path_, &ops);
  LoadSettings(ini, '.');
  Prefs.Speed = 40;
  MessageText[1] = "QRL?";
  ops.Fail = true;
  const IniResult result = SaveSettings(ini, '.');
  EXPECT_EQ(result.Error, "Cannot write \"" + path_ + "\": " + std::strerror(ENOSPC));
  EXPECT_EQ(Prefs.Speed, 40);
  EXPECT_EQ(MessageText[1], "QRL?");
  EXPECT_EQ(ReadBytes(path_), original);
  // The half-made replacement has been removed as well; a second name here would be a leftover
  // temporary file.
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"TAVOK.INI"});

  // Saving again once the disk has room writes the settings kept in memory.
  ops.Fail = false;
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  IniFile reread(path_);
  // The load overwrites the 40 still in memory with what is on disk; had the save not arrived, the
  // old file would bring back 30.
  LoadSettings(reread, '.');
  EXPECT_EQ(Prefs.Speed, 40);
  EXPECT_EQ(MessageText[1], "QRL?");
}

TEST_F(SettingsFile, DeviceBindingsLiveInTheirOwnSection) {
  IniFile ini(path_);
  LoadSettings(ini, '.');
  EXPECT_EQ(LoadDeviceBindings(ini), DeviceBindings());
  // Unlike the keys of [Settings], a missing binding is not added to the file, so the section
  // appears only once bindings are saved.
  EXPECT_EQ(Lines(ReadBytes(path_)), FirstRunLines()) << "reading the bindings writes nothing";

  const DeviceBindings bound{"serial:/dev/ttyUSB0", "sim:/tmp/keying.csv", "alsa:default"};
  ASSERT_TRUE(SaveDeviceBindings(ini, bound).Ok());
  std::vector<std::string> expected = FirstRunLines();
  for (const char* line : {"", "[Devices]", "LPT1=serial:/dev/ttyUSB0", "LPT2=sim:/tmp/keying.csv",
                           "Speaker=alsa:default"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(Lines(ReadBytes(path_)), expected);
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  EXPECT_EQ(Lines(ReadBytes(path_)), expected) << "saving the settings leaves [Devices] alone";

  IniFile reread(path_);
  EXPECT_EQ(LoadDeviceBindings(reread), bound);
  WriteBytes(path_, "[devices]\r\nlpt1=\r\nLPT2= \"sim\" \r\n");
  IniFile edited(path_);
  // An empty value and a missing key both mean "auto": LPT1 is there with nothing after its '=',
  // and Speaker is not there at all.
  EXPECT_EQ(LoadDeviceBindings(edited), (DeviceBindings{"auto", "sim", "auto"}));
}

TEST_F(SettingsFile, KeyingOptionsLoadFromTheirSectionWithoutWriteBack) {
  // The rows hold accepted and unacceptable values alike. $21 is hexadecimal for 33, and names
  // match in any case, with blanks and quotes removed.
  const struct {
    const char* Line;
    std::function<void(TPrefs&)> Loaded;  // the record's change from the defaults
  } cases[] = {
      {"PaddleMode=Ultimatic", [](TPrefs& p) { p.PaddleMode = PaddleMode::Ultimatic; }},
      {"paddlemode= bug ", [](TPrefs& p) { p.PaddleMode = PaddleMode::Bug; }},
      {"PaddleMode=\"IambicA\"", [](TPrefs& p) { p.PaddleMode = PaddleMode::IambicA; }},
      {"PaddleMode=IambicB", nullptr},
      {"PaddleMode=Straight", nullptr},
      {"PaddleMode=", nullptr},
      {"Ratio=60", [](TPrefs& p) { p.Ratio = 60; }},
      {"Ratio=$21", [](TPrefs& p) { p.Ratio = 33; }},
      {"Ratio=sixty", nullptr},
      {"FarnsworthWPM=15", [](TPrefs& p) { p.FarnsworthWPM = 15; }},
      {"KeyCompensation=-5", [](TPrefs& p) { p.KeyCompensation = -5; }},
      {"KeyCompensation=", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = FirstRunLines();
    // The section is put after a complete first-run file, so the load has no default to add
    // elsewhere and a change in the bytes could only come from these options.
    lines.insert(lines.end(), {"", "[Keying]", c.Line});
    const std::string bytes = Join(lines);
    WriteBytes(path_, bytes);
    Prefs = Scrambled();
    IniFile ini(path_);
    EXPECT_TRUE(LoadSettings(ini, '.').Ok()) << c.Line;
    TPrefs expected;
    if (c.Loaded) c.Loaded(expected);
    EXPECT_EQ(Prefs, expected) << c.Line;
    // This is where [Keying] differs from [Settings]: a value that cannot be used loads as the
    // default, but the text in the file stays as it was typed.
    EXPECT_EQ(ReadBytes(path_), bytes) << c.Line;
  }
}

TEST_F(SettingsFile, KeyingOptionsAreSavedOnceSetAndThenKept) {
  IniFile ini(path_);
  LoadSettings(ini, '.');
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  EXPECT_EQ(Lines(ReadBytes(path_)), FirstRunLines()) << "no section while every option is default";

  Prefs.PaddleMode = PaddleMode::Bug;
  Prefs.Ratio = 60;
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  std::vector<std::string> expected = FirstRunLines();
  // As soon as the section is needed the four options go in together, including the two that are
  // still at their defaults.
  expected.insert(expected.end(), {"", "[Keying]", "PaddleMode=Bug", "Ratio=60", "FarnsworthWPM=0",
                                   "KeyCompensation=0"});
  EXPECT_EQ(Lines(ReadBytes(path_)), expected);

  // Back to the defaults: the section stays, its values replaced in place.
  Prefs = TPrefs();
  ASSERT_TRUE(SaveSettings(ini, '.').Ok());
  // The last four lines are the [Keying] values, so size - 4 is PaddleMode and size - 3 is Ratio.
  // The other two already hold their defaults.
  expected[expected.size() - 4] = "PaddleMode=IambicB";
  expected[expected.size() - 3] = "Ratio=50";
  EXPECT_EQ(Lines(ReadBytes(path_)), expected);

  // A section with only one key, edited by hand, gets the others.
  WriteBytes(path_, "[Keying]\r\nfarnsworthwpm=12\r\n");
  IniFile edited(path_);
  LoadSettings(edited, '.');
  EXPECT_EQ(Prefs.FarnsworthWPM, 12);
  ASSERT_TRUE(SaveSettings(edited, '.').Ok());
  const std::vector<std::string> lines = Lines(ReadBytes(path_));
  // Guards the range below: begin() + 5 on a shorter vector would be undefined.
  ASSERT_GE(lines.size(), 5u);
  // The hand-written key keeps its place and spelling, and the other three follow it in the order
  // of saving. Only the first five lines are compared, since the other sections come after them.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"[Keying]", "farnsworthwpm=12", "PaddleMode=IambicB",
                                      "Ratio=50", "KeyCompensation=0"}));
}

TEST(SettingsFilePath, GivenElseBesideTheProgramWhenThereElseTheConfigFolder) {
  // The name is the program's with its last extension replaced: keyer.v2.bin gives keyer.v2.INI,
  // and the dot in /opt/tav.ok is not an extension as it belongs to a folder. A relative
  // XdgConfigHome is passed over in favour of Home. With neither of them usable, the path falls
  // back to the program's folder even though no file is there.
  const struct {
    const char* Given;
    const char* Executable;
    // Empty when no settings file exists yet.
    const char* Existing;  // the one settings file already there, if any
    const char* XdgConfigHome;
    const char* Home;
    const char* Expected;
  } cases[] = {
      // A portable copy: the program with its file beside it.
      {"", "/opt/tavok/tavok", "/opt/tavok/tavok.INI", "", "/home/op", "/opt/tavok/tavok.INI"},
      {"", "/opt/tavok/TAVOK.EXE", "/opt/tavok/TAVOK.INI", "", "", "/opt/tavok/TAVOK.INI"},
      {"", "/opt/tavok/keyer.v2.bin", "/opt/tavok/keyer.v2.INI", "", "", "/opt/tavok/keyer.v2.INI"},
      {"", "/opt/tav.ok/tavok", "/opt/tav.ok/tavok.INI", "", "", "/opt/tav.ok/tavok.INI"},
      {"", "tavok", "tavok.INI", "", "/home/op", "tavok.INI"},
      // Nothing beside the program, writable folder or not (a build tree, an
      // install in ~/.local/bin or /usr/bin): the config folder.
      {"", "/home/op/src/build/tavok", "", "", "/home/op", "/home/op/.config/tavok/tavok.INI"},
      {"", "/usr/bin/tavok", "/home/op/.config/tavok/tavok.INI", "", "/home/op",
       "/home/op/.config/tavok/tavok.INI"},
      {"", "/usr/bin/tavok", "", "/home/op/cfg/", "/home/op", "/home/op/cfg/tavok/tavok.INI"},
      {"", "/usr/bin/tavok", "", "relative/cfg", "/home/op", "/home/op/.config/tavok/tavok.INI"},
      {"", "/usr/bin/tavok", "", "/", "/home/op", "/tavok/tavok.INI"},
      {"", "/usr/bin/TAVOK.EXE", "", "", "/home/op", "/home/op/.config/tavok/TAVOK.INI"},
      {"", "/usr/bin/tavok", "", "", "", "/usr/bin/tavok.INI"},
      // --settings FILE wins, there or not.
      {"my.INI", "/opt/tavok/tavok", "/opt/tavok/tavok.INI", "", "/home/op", "my.INI"},
      {"/x/new.INI", "/usr/bin/tavok", "", "/home/op/cfg", "/home/op", "/x/new.INI"},
  };
  for (const auto& c : cases) {
    // The test for existence is passed in as a function that knows just one path, so the rows can
    // name system folders without looking at the real disk.
    const std::string path =
        SettingsFilePath(c.Given, c.Executable, {c.XdgConfigHome, c.Home},
                         [&](const std::string& file) { return file == c.Existing; });
    EXPECT_EQ(path, c.Expected) << c.Executable << " " << c.Existing;
  }
}

TEST(SettingsFilePath, TheConfigFolderIsMadeWhenMissing) {
  TempFolder folder;
  const std::string path = folder / "cfg/tavok/tavok.INI";
  // Takes the path of the settings file and makes the folder above it, here two levels at once.
  ASSERT_TRUE(MakeSettingsFolder(path).Ok());
  EXPECT_TRUE(fs::is_directory(folder / "cfg/tavok"));
  // A folder that is already there counts as success, so the call can be repeated at each start.
  EXPECT_TRUE(MakeSettingsFolder(path).Ok());
  WriteBytes(folder / "plain", "x");
  const IniResult failed = MakeSettingsFolder(folder / "plain/tavok/tavok.INI");
  // The message names the folder that could not be made, not the settings file inside it.
  EXPECT_NE(failed.Error.find(folder / "plain/tavok"), std::string::npos) << failed.Error;
}

// The process's own settings file at start, under a program name of the
// test's own (nothing of that name stands beside the test program) and with
// $XDG_CONFIG_HOME in a temporary folder.
class SettingsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    if (xdg != nullptr) oldXdg_ = xdg;
    // Remembers whether the variable was set at all; an empty oldXdg_ alone could also mean that
    // it was set to nothing.
    hadXdg_ = xdg != nullptr;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "cfg").c_str(), 1);
  }
  // Runs even when an ASSERT ended the test early, so the changed variable does not leak into
  // later tests.
  void TearDown() override {
    if (hadXdg_) {
      ::setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  static constexpr const char* Program = "tavok-start-test";
  TempFolder folder_;
  // The folder is "tavok" whatever the program is called; only the file name follows Program.
  const std::string configFile_ = folder_ / "cfg/tavok/tavok-start-test.INI";

 private:
  std::string oldXdg_;
  bool hadXdg_ = false;
};

TEST_F(SettingsStart, AMissingConfigFolderIsMadeForTheFirstRun) {
  const SettingsFileStart start = StartSettingsFile("", Program);
  EXPECT_EQ(start.Path, configFile_);
  EXPECT_EQ(start.Notes, std::vector<std::string>{});
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "cfg/tavok").c_str(), &st), 0);
  // Both levels that were made are open to their owner alone. The mask leaves the permission bits
  // without the file type.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((folder_ / "cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  IniFile ini(start.Path);
  EXPECT_TRUE(LoadSettings(ini, '.').Ok());
  EXPECT_EQ(Lines(ReadBytes(configFile_)), FirstRunLines());
}

TEST_F(SettingsStart, AConfigFolderThatCannotBeMadeIsNamedWithTheWayOut) {
  // A plain file takes the place of the folder, so making cfg/tavok beneath it fails with ENOTDIR.
  WriteBytes(folder_ / "cfg", "a file, not a folder");
  const SettingsFileStart start = StartSettingsFile("", Program);
  // The path is returned despite the failure, so the program can still start and run on its
  // defaults.
  EXPECT_EQ(start.Path, configFile_);
  ASSERT_EQ(start.Notes.size(), 1u);
  EXPECT_NE(start.Notes[0].find(folder_ / "cfg/tavok"), std::string::npos) << start.Notes[0];
  EXPECT_NE(start.Notes[0].find(std::strerror(ENOTDIR)), std::string::npos) << start.Notes[0];
  EXPECT_NE(start.Notes[0].find("--settings FILE"), std::string::npos) << start.Notes[0];
}

TEST_F(SettingsStart, AGivenFileThatIsNotThereIsSaidToBeNew) {
  const std::string given = folder_ / "shack/contest.INI";
  const SettingsFileStart missing = StartSettingsFile(given, Program);
  EXPECT_EQ(missing.Path, given);
  ASSERT_EQ(missing.Notes.size(), 1u);
  EXPECT_NE(missing.Notes[0].find("\"" + given + "\" does not exist"), std::string::npos)
      << missing.Notes[0];
  // A mistyped path should be noticed through the note; making folders for it would hide the
  // mistake.
  EXPECT_FALSE(fs::exists(folder_ / "shack")) << "no folder is made for a given file";
  // With a file given, the config folder is not needed and is not made either.
  EXPECT_FALSE(fs::exists(folder_ / "cfg"));

  WriteBytes(folder_ / "contest.INI", "[Settings]\r\n");
  const SettingsFileStart there = StartSettingsFile(folder_ / "contest.INI", Program);
  EXPECT_EQ(there.Notes, std::vector<std::string>{});
}

TEST_F(SettingsStart, AKilledSavesLeftoversGoAtTheNextStart) {
  const std::string path = folder_ / "TAVOK.INI";
  WriteBytes(path, "[Settings]\r\nSpeed=30\r\n");
  // A real second process is needed because the kill must end it partway through a save while the
  // test itself lives on.
  const pid_t child = ::fork();
  if (child == 0) {
    StagedFile half;
    // SIGKILL cannot be caught, so the destructor of half does not run and its temporary file
    // stays. Open and Write return an empty text on success; if either fails, the child leaves by
    // _exit, which skips the test program's own exit work, and the check for a signal below then
    // fails.
    if (half.Open(path).empty() && half.Write("[Settings]\r\nSpe").empty()) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The settings file and the leftover; without this check the test could pass with nothing to
  // clean up.
  ASSERT_EQ(folder_.Names().size(), 2u);
  StartSettingsFile(path, Program);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"TAVOK.INI"});
  // The leftover held only the start of a save, so it is thrown away and never used to replace the
  // complete file.
  EXPECT_EQ(ReadBytes(path), "[Settings]\r\nSpeed=30\r\n");
}

TEST(CodeTableFilePath, TheCurrentFolderFirstThenBesideTheSettings) {
  TempFolder folder;
  // The current folder belongs to the whole process, so it is remembered here and put back at the
  // end. The checks in between are EXPECTs, which do not leave the function early when they fail.
  const fs::path old = fs::current_path();
  fs::create_directory(folder.Path() / "home");
  fs::current_path(folder.Path() / "home");
  const std::string settings = folder / "cfg/tavok.INI";
  // Where neither is there, the one looked for is in the current folder: its
  // absence is no error, as a folder of the settings file that is missing
  // or a plain file would be.
  EXPECT_EQ(FindCodeTableFile(settings), "TAVOK.COD");
  WriteBytes(folder / "plain", "");
  // Here the settings folder is a plain file, so a look beneath it fails; that counts as not found
  // and the name in the current folder is returned.
  EXPECT_EQ(FindCodeTableFile(folder / "plain/tavok.INI"), "TAVOK.COD");
  fs::create_directory(folder.Path() / "cfg");
  WriteBytes(folder / "cfg/TAVOK.COD", "title\n");
  EXPECT_EQ(FindCodeTableFile(settings), folder / "cfg/TAVOK.COD");
  // A settings path without a folder part has the current folder beside it, so both places are the
  // same and the plain name comes back.
  EXPECT_EQ(FindCodeTableFile("tavok.INI"), "TAVOK.COD");
  fs::create_directory("TAVOK.COD");  // anything there is the one to read, and to complain of
  EXPECT_EQ(FindCodeTableFile(settings), "TAVOK.COD");
  // Done before folder goes out of scope, so the process is not standing inside the temporary
  // folder when that object is destroyed.
  fs::current_path(old);
}

}  // namespace
