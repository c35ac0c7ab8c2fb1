#include "road_fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "test_util.h"

namespace fsw::test {

namespace {

// The names of the finished records in `record`.
std::vector<std::string> Records(const std::string& record) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(record.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

// Standard output is captured into a file: its size is what has left the
// program so far.
off_t OutputSoFar() {
  struct stat st;
  return fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : -1;
}

}  // namespace

Error RecordingNotifier::Notify(const std::string& title,
                                const std::string& message,
                                std::span<const uint8_t> image,
                                bool alertSound) {
  shown.push_back({title, message, image.data(), alertSound, OutputSoFar()});
  if (onNotify) onNotify();
  return Error::New("no desktop here");
}

void StandInOpen(const std::string& bin, const std::string& record) {
  MakeDirs(bin);
  MakeDirs(record);
  // Written aside and renamed, so a record is whole once it is there.
  WriteFile(bin + "/open",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > '" + record + "/.call'$$\n"
            "/bin/mv '" + record + "/.call'$$ '" + record + "/call'$$\n",
            0755);
  setenv("PATH", bin.c_str(), 1);
}

std::vector<std::string> OpenCalls(const std::string& record, size_t calls) {
  std::vector<std::string> names = Records(record);
  for (int i = 0; i < 12000 && names.size() < calls; ++i) {
    usleep(10 * 1000);
    names = Records(record);
  }
  std::vector<std::string> args;
  for (const std::string& name : names) {
    args.push_back(ReadFile(record + "/" + name));
  }
  std::sort(args.begin(), args.end());
  return args;
}

}  // namespace fsw::test
