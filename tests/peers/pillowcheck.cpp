/*
 * Runs a Python script through the shell and sorts the lines it prints into passes and failures,
 * with the script and its output kept as files in the caller's directory.
 */
#include "peers/pillowcheck.h"

#include <cstdlib>
#include <sstream>

#include "support/testfiles.h"

namespace ruvtest {

bool HavePillow() {
  return std::system((std::string(kPillowPython) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

PillowLines RunPillow(const std::string &dir, const std::string &script,
                      const std::string &manifest) {
  PillowLines result;
  const std::string scriptPath = dir + "/check.py";
  const std::string outPath = dir + "/pillow.txt";
  WriteWholeFile(scriptPath, std::vector<uint8_t>(script.begin(), script.end()));
  const std::string command =
      std::string(kPillowPython) + " " + scriptPath + " " + manifest + " > " + outPath;
  result.ran = std::system(command.c_str()) == 0;
  // Read even when the script failed, so that lines printed before it stopped are still reported.
  std::istringstream lines(ReadText(outPath));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OK ", 0) == 0) {
      ++result.ok;
    } else {
      result.failures.push_back(line);
    }
  }
  return result;
}

}  // namespace ruvtest
