// `quillmere backup --home DIR TO`: a copy of an installation in a new
// folder TO that can be served as it is (restoring is copying it back, or
// serving it). Every SQLite file (the record files, the accounts file) is
// copied with SQLite's VACUUM INTO, a consistent snapshot taken online, so
// the backup is sound while a server runs and writes; the other files
// (settings, message and definition files) are copied as they are. The
// lock file and SQLite's own -wal and -shm files are not copied.
#include <iostream>
#include <memory>
#include <vector>

#include "host/install/home_lock.h"
#include "host/records/sqlite_db.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

struct BackupOptions {
  fs::path home;
  fs::path to;
};

bool is_sqlite_file(const fs::path& path) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16
  char head[sizeof kMagic] = {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return got == sizeof head && std::equal(head, head + sizeof head, kMagic);
}

bool skipped(const fs::path& path) {
  std::string name = path.filename().string();
  auto ends_with = [&](std::string_view end) {
    return name.size() >= end.size() &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  return name == install::kLockFileName || ends_with("-wal") ||
         ends_with("-shm") || ends_with("-journal");
}

// The SQLite database at `from` copied to `to` as one consistent snapshot.
std::string snapshot(const fs::path& from, const fs::path& to) {
  auto db = records::Database::open(from, records::Database::Mode::kReadOnly);
  if (!db.ok()) return db.status().message();
  db->set_busy_timeout(std::chrono::seconds(10));
  auto copy = db->prepare("VACUUM INTO ?1");
  if (!copy.ok()) return from.string() + ": " + copy.status().message();
  const std::string target = to.string();  // bound, not copied: keep it
  records::Status status = copy->bind_text(1, target);
  if (status.ok()) status = copy->run();
  if (!status.ok()) return from.string() + ": " + status.message();
  return std::string();
}

std::string prepare_target(const fs::path& to) {
  std::error_code error;
  if (fs::exists(to, error) && !fs::is_empty(to, error)) {
    return to.string() + " is not empty; a backup goes to a new folder";
  }
  fs::create_directories(to, error);
  if (error) return to.string() + ": cannot be made: " + error.message();
  fs::permissions(to, fs::perms::owner_all, error);
  return std::string();
}

int run_backup(const BackupOptions& o) {
  std::string error;
  if (!home_settings(o.home, error)) return fail(error);
  error = prepare_target(o.to);
  if (!error.empty()) return fail(error);
  std::error_code listing;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(o.home, listing)) {
    if (entry.is_regular_file() && !skipped(entry.path()))
      files.push_back(entry.path());
  }
  if (listing) return fail(o.home.string() + ": " + listing.message());
  for (const fs::path& file : files) {
    fs::path target = o.to / file.filename();
    if (is_sqlite_file(file)) {
      error = snapshot(file, target);
    } else {
      std::error_code copying;
      fs::copy_file(file, target, copying);
      if (copying) error = file.string() + ": " + copying.message();
    }
    if (!error.empty()) return fail(error);
  }
  std::cout << "Backed up " << files.size() << " files of " << o.home.string()
            << " to " << o.to.string() << "\n";
  return 0;
}

}  // namespace

void add_backup_command(CLI::App& app, std::function<int()>& chosen) {
  auto o = std::make_shared<BackupOptions>();
  CLI::App* backup = app.add_subcommand(
      "backup", "copy every file of a home to a new folder, online");
  backup->add_option("--home", o->home, "the installation folder")->required();
  backup->add_option("TO", o->to, "the folder to make for the copy")
      ->required();
  backup->callback([o, &chosen] { chosen = [o] { return run_backup(*o); }; });
}

}  // namespace quillmere::tools
