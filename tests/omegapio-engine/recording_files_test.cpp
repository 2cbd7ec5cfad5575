// The recording's kept files: restarts keep every run, a long run goes into parts that stay
// within the bound and say what was removed, and a change of part cut short by a process's end
// leaves whole parts for the next start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fake_pioda.h"
#include "recording.h"

namespace {

using RecordingFilesTest = EngineTest;

// A folder of this test's own, removed with what it holds.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = testing::TempDir() + "recording-files-XXXXXX";
    path = mkdtemp(&pattern[0]);
    path += "/";
  }
  ~Folder() {
    for (const std::string& name : names()) std::remove((path + name).c_str());
    rmdir(path.c_str());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    DIR* dir = opendir(path.c_str());
    for (const dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
      if (e->d_name[0] != '.') found.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
  }
};

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// The field after a line's time ("#part,0.000000,3,1" gives "3,1").
std::string fieldsAfterTime(const std::string& line) {
  const size_t comma = line.find(',', line.find(',') + 1);
  return comma == std::string::npos ? "" : line.substr(comma + 1);
}

std::string lineOfKind(const std::string& text, const std::string& kind) {
  for (const std::string& line : lines(text)) {
    if (line.rfind(kind + ",", 0) == 0) return line;
  }
  return "";
}

void playOneRun(const std::string& path, float value, RecordingLimits limits) {
  ASSERT_TRUE(recordingStartWithin(path.c_str(), 1, 1024, limits));
  startRun(1);
  queueBlocks(0, 31, 2, value);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 4));
  stopRun();
  recordingStop();
}

TEST_F(RecordingFilesTest, EachRestartKeepsTheEarlierRunsBesideTheNewest) {
  Folder folder;
  const std::string path = folder.path + "run.csv";
  writeFile(path, "a file of the user's own\n");  // never destroyed either
  for (float value : {1.0f, 2.0f, 3.0f}) playOneRun(path, value, DefaultRecordingLimits);

  const std::vector<std::string> expected = {"run.csv", "run.run000001.part0001.csv",
                                             "run.run000002.part0001.csv", "run.run000003.part0001.csv"};
  EXPECT_EQ(folder.names(), expected);
  EXPECT_EQ(fileText(folder.path + expected[1]), "a file of the user's own\n");
  // Each run's file holds that run alone, numbered, with its own values.
  const char* values[] = {"1", "2", "3"};
  for (int run = 0; run < 3; ++run) {
    const std::string text = fileText(folder.path + (run == 2 ? expected[0] : expected[run + 2]));
    EXPECT_EQ(fieldsAfterTime(lineOfKind(text, "#part")), std::to_string(run + 2) + ",1") << text;
    int written = 0;
    for (const std::string& line : lines(text)) {
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        const std::string value = line.substr(line.rfind(',') + 1);
        EXPECT_TRUE(value == values[run] || value == "0") << text;  // 0: the stop's
        written += value == values[run];
      }
    }
    EXPECT_GT(written, 0) << text;
    EXPECT_EQ(lines(text).back().rfind("#end,", 0), 0u) << text;
  }
}

TEST_F(RecordingFilesTest, OnlyTheNewestRunsAreKeptOnceTheirNumberIsReached) {
  Folder folder;
  const std::string path = folder.path + "run.csv";
  RecordingLimits limits = DefaultRecordingLimits;
  limits.maxRuns = 2;
  for (float value : {1.0f, 2.0f, 3.0f, 4.0f}) playOneRun(path, value, limits);
  const std::vector<std::string> expected = {"run.csv", "run.run000003.part0001.csv"};
  EXPECT_EQ(folder.names(), expected);
  // The newest says what went: the start of run 3 removed run 2 (run 1 went at run 3's start).
  EXPECT_EQ(fieldsAfterTime(lineOfKind(fileText(path), "#removed")).substr(0, 2), "1,");
}

// The run being written is one run, however many of its parts are kept already.
TEST_F(RecordingFilesTest, ARunInPartsCountsAsOneRunOfThoseKept) {
  Folder folder;
  const std::string path = folder.path + "run.csv";
  const RecordingLimits limits = recordingLimitsHeld({64u << 20, 4u << 10, 2});
  playOneRun(path, 1.0f, limits);
  ASSERT_TRUE(recordingStartWithin(path.c_str(), 1, 1 << 14, limits));
  startRun(1);
  for (int b = 0; b < 60; ++b) {
    queueBlocks(0, 1, 100, static_cast<float>(b));
    if (b >= 31) ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 100));
  }
  stopRun();
  recordingStop();
  const std::vector<std::string> names = folder.names();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[1], "run.run000001.part0001.csv");
  EXPECT_EQ(names[2], "run.run000002.part0001.csv");
  EXPECT_EQ(names.back(), "run.run000002.part" + std::string(4 - std::to_string(names.size() - 2).size(), '0') +
                              std::to_string(names.size() - 2) + ".csv");
}

// A long run at the smallest bound: parts of 64 KB, 4 of them at most. The values are a count
// that goes up by one each step, so that a gap or a repeat across parts shows.
TEST_F(RecordingFilesTest, ALongRunGoesIntoWholePartsWithinTheBoundAndSaysWhatWent) {
  Folder folder;
  const std::string path = folder.path + "long.csv";
  const RecordingLimits limits = recordingLimitsHeld({256u << 10, 64u << 10, 100});
  ASSERT_EQ(limits.partBytes, 64u << 10);
  ASSERT_TRUE(recordingStartWithin(path.c_str(), 1, 1 << 16, limits));
  startRun(1);
  constexpr int Blocks = 400, Samples = 100;
  for (int b = 0; b < Blocks; ++b) {
    queueBlocks(0, 1, Samples, static_cast<float>(b));
    // The ring holds the whole run: nothing is lost, whatever the writer's pace.
    if (b >= 31) ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * Samples));
  }
  stopRun();
  recordingStop();

  // Parts: a run of numbers ending with the newest under the recording's name.
  std::map<int, std::string> parts;
  uint64_t total = 0;
  for (const std::string& name : folder.names()) {
    const std::string text = fileText(folder.path + name);
    total += text.size();
    ASSERT_EQ(lineOfKind(text, "#part").empty(), false) << name;
    const std::string numbers = fieldsAfterTime(lineOfKind(text, "#part"));
    EXPECT_EQ(numbers.substr(0, 2), "1,") << name;
    parts[std::stoi(numbers.substr(2))] = text;
    if (name != "long.csv") {
      char kept[64];
      snprintf(kept, sizeof kept, "long.run000001.part%04d.csv", std::stoi(numbers.substr(2)));
      EXPECT_EQ(name, kept);
    }
  }
  ASSERT_GE(parts.size(), 3u);
  const int first = parts.begin()->first, newest = parts.rbegin()->first;
  EXPECT_EQ(static_cast<int>(parts.size()), newest - first + 1);
  EXPECT_GT(first, 1) << "nothing was removed";
  EXPECT_EQ(lineOfKind(fileText(path), "#part"), lineOfKind(parts[newest], "#part"));
  // Within the bound, give or take what one writer's period adds to the last part.
  EXPECT_LE(total, limits.maxBytes + limits.partBytes);

  int removedFiles = 0;
  double lastTime = -1, lastValue = -1;
  for (const auto& [number, text] : parts) {
    const std::vector<std::string> all = lines(text);
    ASSERT_GE(all.size(), 5u);
    // Each part reads on its own: its header, the run's start and its number, then in a later
    // part the hold and pace in effect.
    EXPECT_EQ(all[0], "time_s,channel,value");
    EXPECT_EQ(all[1].rfind("#start,", 0), 0u);
    if (number > 1) EXPECT_EQ(all[3].rfind("#catchup,", 0), 0u) << all[3];
    EXPECT_EQ(all.back().rfind(number == newest ? "#end," : "#continued,", 0), 0u) << all.back();
    for (const std::string& line : all) {
      if (line.rfind("#removed,", 0) == 0) removedFiles += std::stoi(fieldsAfterTime(line));
      if (line.empty() || line[0] < '0' || line[0] > '9') continue;
      const double time = std::stod(line), value = std::stod(line.substr(line.rfind(',') + 1));
      EXPECT_GE(time, lastTime);
      // One block after the other, each in order, none left out where the parts meet.
      EXPECT_TRUE(value == lastValue || value == lastValue + 1 || lastValue < 0 || value == 0) << line;
      lastTime = time;
      lastValue = value;
    }
  }
  EXPECT_EQ(lastValue, 0);  // the stop's zeros, in the newest part
  // What went is said: every removed part counted in the parts that remain (those of the
  // earliest removals may have gone with later ones).
  EXPECT_GE(removedFiles, 1);
  EXPECT_LE(removedFiles, first - 1);
}

// What a process ended in the middle of a change of part leaves, and what the next start
// makes of it: every file with values kept, the unfinished new part removed, the new run one
// above all.
TEST_F(RecordingFilesTest, AChangeOfPartCutShortLeavesWholePartsForTheNextStart) {
  const std::string header = "time_s,channel,value\n#start,0.000000,1,2027-01-01T00:00:00Z\n";
  const std::string part3 = header + "#part,9.0,4,3\n#catchup,9.0,0,20\n";
  const std::string part2 = header + "#part,5.0,4,2\n5.1,0,1\n#continued,8.9,4,3\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> before;  // name: text
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"the new part made, the old not yet renamed",
       {{"r.csv", part2}, {"r.csv.next", part3}},
       {"r.run000004.part0002.csv"}},
      {"the old part renamed, the new one not yet",
       {{"r.run000004.part0002.csv", part2}, {"r.csv.next", part3}},
       {"r.run000004.part0002.csv"}},
      {"the new part's rename failed and the run went on in it",
       {{"r.run000004.part0002.csv", part2}, {"r.csv.next", part3 + "9.1,0,2\n"}},
       {"r.run000004.part0002.csv", "r.run000004.part0003.csv"}},
      {"an empty file under the name", {{"r.csv", ""}}, {}},
  };
  for (const Case& c : cases) {
    Folder folder;
    for (const auto& [name, text] : c.before) writeFile(folder.path + name, text);
    uint32_t run = 0;
    EXPECT_TRUE(recordingKeepEarlierRun((folder.path + "r.csv").c_str(), &run)) << c.what;
    EXPECT_EQ(folder.names(), c.after) << c.what;
    EXPECT_EQ(run, c.after.empty() ? 1u : 5u) << c.what;
  }
}

TEST(RecordingLimits, FromTheEnvironmentHeldToWhatTheyCanMean) {
  struct Case {
    const char* maxMb;
    const char* partMb;
    const char* runs;
    RecordingLimits expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, DefaultRecordingLimits},
      {"", "", "", DefaultRecordingLimits},
      {"0.5", "0.125", "3", {512u << 10, 128u << 10, 3}},
      {"1", "4", nullptr, {1u << 20, 512u << 10, DefaultRecordingLimits.maxRuns}},  // half the bound
      {"0.001", "0.001", "0", {8u << 10, 4u << 10, DefaultRecordingLimits.maxRuns}},
      {"many", "-1", "2x", DefaultRecordingLimits},
  };
  for (const Case& c : cases) {
    const auto set = [](const char* variable, const char* value) {
      if (value == nullptr) {
        unsetenv(variable);
      } else {
        setenv(variable, value, 1);
      }
    };
    set(QOR_RECORDING_MAX_MB_VARIABLE, c.maxMb);
    set(QOR_RECORDING_PART_MB_VARIABLE, c.partMb);
    set(QOR_RECORDING_RUNS_VARIABLE, c.runs);
    const RecordingLimits limits = recordingLimitsFromEnvironment();
    EXPECT_EQ(limits.maxBytes, c.expected.maxBytes) << (c.maxMb ? c.maxMb : "unset");
    EXPECT_EQ(limits.partBytes, c.expected.partBytes) << (c.partMb ? c.partMb : "unset");
    EXPECT_EQ(limits.maxRuns, c.expected.maxRuns) << (c.runs ? c.runs : "unset");
  }
  unsetenv(QOR_RECORDING_MAX_MB_VARIABLE);
  unsetenv(QOR_RECORDING_PART_MB_VARIABLE);
  unsetenv(QOR_RECORDING_RUNS_VARIABLE);
}

TEST(RecordingDates, UtcTextAndBack) {
  for (int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{1798761600}, int64_t{4102444799}}) {
    char text[32];
    formatUtc(seconds, text, sizeof text);
    int64_t back = -1;
    EXPECT_TRUE(parseUtc(text, &back)) << text;
    EXPECT_EQ(back, seconds) << text;
  }
  int64_t ignored = 0;
  EXPECT_FALSE(parseUtc("2027-13-01T00:00:00Z", &ignored));
  EXPECT_FALSE(parseUtc("2027-01-01 00:00:00", &ignored));
}

}  // namespace
