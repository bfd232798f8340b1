// The module table: records, areas and titles.
#include "host/core/module_table.h"

#include <cstring>
#include <fstream>

namespace quillmere::core {
namespace {

// Module areas start on this boundary, so the module may lay structures of
// any alignment over them.
constexpr std::size_t kAreaAlignment = alignof(std::max_align_t);

// Keeps read_title() inside the home folder: a separator could lead elsewhere, and joining an
// absolute path to home would discard home altogether.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

std::string trim_line(std::string line) {
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

int ModuleTable::add(host::ModuleRecord* record) {
  slots_.push_back(Slot{record, 0, 0, 0, nullptr});
  // The count after the push is the new module's number, since module n sits at index n - 1.
  return count();
}

host::ModuleRecord* ModuleTable::record(int number) const {
  if (number < 1 || number > count()) return nullptr;
  return slots_[static_cast<std::size_t>(number - 1)].record;
}

void ModuleTable::declare_area(int number, std::size_t bytes, int channels) {
  Slot& slot = slots_[static_cast<std::size_t>(number - 1)];
  slot.area_size = bytes;
  // Rounds up so that every channel's area starts aligned, not just the first: with an alignment
  // of 16, 100 bytes take a stride of 112.
  slot.area_stride =
      (bytes + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment;
  slot.channels = channels;
  std::size_t total = slot.area_stride * static_cast<std::size_t>(channels);
  // make_unique zero-fills the array. Replacing the old one frees it, so pointers that area() gave
  // out for this module earlier become invalid.
  slot.areas = total == 0 ? nullptr : std::make_unique<std::byte[]>(total);
}

void* ModuleTable::area(int channel, int number) const {
  if (number < 1 || number > count()) return nullptr;
  const Slot& slot = slots_[static_cast<std::size_t>(number - 1)];
  // Channels count from 0, unlike module numbers. An area declared with no bytes or no channels
  // has no storage and also ends here.
  if (slot.areas == nullptr || channel < 0 || channel >= slot.channels) {
    return nullptr;
  }
  return slot.areas.get() +
         slot.area_stride * static_cast<std::size_t>(channel);
}

void ModuleTable::zero_area(int channel, int number) {
  if (void* at = area(channel, number)) {
    // Clears the declared size only, not the padding up to the next channel. The index is valid
    // because area() has already checked the number.
    std::memset(at, 0, slots_[static_cast<std::size_t>(number - 1)].area_size);
  }
}

const char* ModuleTable::read_title(const std::filesystem::path& home,
                                    const std::string& mdf_name,
                                    std::string& error) {
  if (!is_plain_file_name(mdf_name)) {
    error =
        "Module definition file name \"" + mdf_name + "\" is not a file name";
    return nullptr;
  }
  std::filesystem::path path = home / mdf_name;
  std::ifstream in(path);
  if (!in) {
    error = path.string() + ": cannot be read";
    return nullptr;
  }
  std::string line;
  while (std::getline(in, line)) {
    line = trim_line(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.size() > 24) line.resize(24);
    // Each title is a separate heap string, so growth of titles_ moves only the owning pointers
    // and the returned text stays put. Every successful call adds an entry, even for the same
    // file.
    titles_.push_back(std::make_unique<std::string>(line));
    error.clear();
    return titles_.back()->c_str();
  }
  error = path.string() + ": holds no title line";
  return nullptr;
}

}  // namespace quillmere::core
