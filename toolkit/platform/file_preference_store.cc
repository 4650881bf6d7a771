#include "toolkit/platform/file_preference_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "toolkit/platform/directories.h"
#include "toolkit/runtime/log.h"

namespace tk {

namespace {

using json = nlohmann::json;
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

// Holds an exclusive flock on "<file>.lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file) {
    const std::string path = file.string() + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<PrefValue> fromJson(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return PrefValue(v.get<bool>());
    case json::value_t::number_integer: return PrefValue(v.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return PrefValue(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float: return PrefValue(v.get<double>());
    case json::value_t::string: return PrefValue(v.get<std::string>());
    case json::value_t::array: {
      std::vector<std::string> list;
      for (const auto& item : v) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
      }
      return PrefValue(std::move(list));
    }
    default: return std::nullopt;
  }
}

json toJson(const PrefValue& v) {
  return std::visit([](const auto& x) { return json(x); }, v);
}

std::map<std::string, PrefValue> valuesOf(const json& doc) {
  std::map<std::string, PrefValue> out;
  for (const auto& [k, v] : doc.items()) {
    if (auto p = fromJson(v)) out.emplace(k, std::move(*p));
  }
  return out;
}

// The document in the file: an empty object when there is no file; nothing when the file
// cannot be read (why goes to `problem`).
std::optional<json> readDocument(const std::filesystem::path& file, std::string& problem) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return json::object();
    problem = ec.message();
    return std::nullopt;
  }
  if (size > kMaxFileBytes) {
    problem = fmt::format("{} bytes is too large", size);
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    problem = "read failed";
    return std::nullopt;
  }
  json doc = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    problem = "not JSON";
    return std::nullopt;
  }
  if (!doc.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  return doc;
}

// Renames an unreadable file out of the way so that nothing overwrites it.
void setAside(const std::filesystem::path& file, const std::string& problem) {
  const auto now = std::chrono::system_clock::now();
  const std::string aside = fmt::format("{}.unreadable-{:%Y%m%dT%H%M%S}-{}", file.string(),
                                        fmt::gmtime(std::chrono::system_clock::to_time_t(now)), getpid());
  if (::rename(file.c_str(), aside.c_str()) == 0) {
    log::warning("Preference file {} could not be read ({}); kept aside as {}, starting empty", file.string(),
                 problem, aside);
  } else {
    log::warning("Preference file {} could not be read ({}) nor set aside: {}", file.string(), problem,
                 std::strerror(errno));
  }
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Temporary file in the same directory, fsync, rename, fsync of the directory.
bool writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
  const auto dir = file.parent_path();
  std::string tmp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    log::warning("Cannot write preferences in {}: {}", dir.string(), std::strerror(errno));
    return false;
  }
  bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    log::warning("Cannot write preferences to {}: {}", file.string(), std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace

FilePreferenceStore::FilePreferenceStore(const std::string& appId)
    : FilePreferenceStore(Directories::forApp(appId).data / "preferences.json", FromFile{}) {}

FilePreferenceStore::FilePreferenceStore(std::filesystem::path file, FromFile) : file_(std::move(file)) { reload(); }

std::unique_ptr<FilePreferenceStore> FilePreferenceStore::inFile(std::filesystem::path file) {
  return std::unique_ptr<FilePreferenceStore>(new FilePreferenceStore(std::move(file), FromFile{}));
}

void FilePreferenceStore::reload() {
  std::string problem;
  auto doc = readDocument(file_, problem);
  if (!doc) {
    // Look again under the lock: another instance may have just replaced the file.
    FileLock lock(file_);
    problem.clear();
    doc = readDocument(file_, problem);
    if (!doc) {
      setAside(file_, problem);
      doc = json::object();
    }
  }
  values_ = valuesOf(*doc);
}

std::optional<PrefValue> FilePreferenceStore::get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FilePreferenceStore::keys() const {
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

bool FilePreferenceStore::set(const std::string& key, PrefValue value) {
  if (auto* d = std::get_if<double>(&value); d && !std::isfinite(*d)) return false;  // JSON has no NaN
  return commit(key, value);
}

bool FilePreferenceStore::remove(const std::string& key) { return commit(key, std::nullopt); }

bool FilePreferenceStore::commit(const std::string& key, const std::optional<PrefValue>& value) {
  if (!Directories::ensure(file_.parent_path())) {
    log::warning("Cannot create the preference directory {}", file_.parent_path().string());
    return false;
  }
  FileLock lock(file_);
  if (!lock.held()) {
    log::warning("Cannot lock {}: {}", file_.string(), std::strerror(errno));
    return false;
  }
  std::string problem;
  auto doc = readDocument(file_, problem);
  if (!doc) {
    setAside(file_, problem);
    doc = json::object();
  }
  if (value) {
    (*doc)[key] = toJson(*value);
  } else {
    doc->erase(key);
  }
  std::string bytes;
  try {
    bytes = doc->dump(1);
  } catch (const json::exception& e) {  // text that is not UTF-8
    log::warning("Preference {} not stored: {}", key, e.what());
    return false;
  }
  bytes.push_back('\n');
  if (!writeAtomically(file_, bytes)) return false;
  values_ = valuesOf(*doc);
  return true;
}

}  // namespace tk
