/*
 * Swaps the process's PATH for a fresh temporary directory of shell scripts that append to one
 * log, which calls() reads back; destruction restores PATH and deletes the directory.
 */
#pragma once
// Stand-in audio players first (or alone) on PATH: each records its arguments, one call a line,
// and exits with its given status or hangs.
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hv::testing {

class StandInPlayers {
 public:
  enum class Behaviour { plays, fails, hangs };

  StandInPlayers() {
    char templ[] = "/tmp/hv-players-XXXXXX";
    dir_ = g_mkdtemp(templ);
    log_ = dir_ / "calls.log";
    oldPath_ = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
    // Replaces PATH whole, so a PATH lookup finds no player that was not added here.
    g_setenv("PATH", dir_.c_str(), TRUE);
  }
  ~StandInPlayers() {
    g_setenv("PATH", oldPath_.c_str(), TRUE);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StandInPlayers(const StandInPlayers&) = delete;
  StandInPlayers& operator=(const StandInPlayers&) = delete;

  void add(const std::string& name, Behaviour b = Behaviour::plays) {
    const auto path = dir_ / name;
    std::ofstream out(path);
    out << "#!/bin/sh\n";
    out << "echo \"" << name << " $*\" >> '" << log_.string() << "'\n";
    if (b == Behaviour::hangs) out << "exec /bin/sleep 600\n";
    out << "exit " << (b == Behaviour::fails ? 1 : 0) << "\n";
    out.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Empty before the first call, when no log exists yet.
  std::vector<std::string> calls() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path dir_, log_;
  std::string oldPath_;
};

}  // namespace hv::testing
