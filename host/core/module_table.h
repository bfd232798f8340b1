// The modules a host has loaded: their module records in menu order, the
// area each declared for every channel, and the titles read from their
// definition files. One of the Host's parts; the Host runs the modules'
// routines, this table only keeps what they registered.
//
// Module numbers start at 1 (0 is the host itself). Single-threaded.
#ifndef QUILLMERE_HOST_CORE_MODULE_TABLE_H_
#define QUILLMERE_HOST_CORE_MODULE_TABLE_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "module/host/module_record.h"

namespace quillmere::core {

class ModuleTable {
 public:
  // Adds a module; its number.
  int add(host::ModuleRecord* record);
  int count() const { return static_cast<int>(slots_.size()); }
  // The record of module `number`; null when there is no such module.
  host::ModuleRecord* record(int number) const;

  // Gives module `number` (which must exist) an area of `bytes` for each
  // of `channels` channels, zero-filled, in place of any it had.
  void declare_area(int number, std::size_t bytes, int channels);
  // The area of module `number` for `channel`; null when the module has
  // none or either number is out of range.
  void* area(int channel, int number) const;
  // Zero-fills that area, when there is one.
  void zero_area(int channel, int number);

  // The title of a module definition file: its first line that is neither
  // empty nor a comment, trimmed and cut at 24 characters. The text stays
  // valid as long as the table. Empty `error` on success; otherwise the
  // reason, and null.
  const char* read_title(const std::filesystem::path& home,
                         const std::string& mdf_name, std::string& error);

 private:
  struct Slot {
    host::ModuleRecord* record = nullptr;
    std::size_t area_size = 0;
    std::size_t area_stride = 0;  // area_size rounded up for alignment
    int channels = 0;
    std::unique_ptr<std::byte[]> areas;
  };

  std::vector<Slot> slots_;  // module n at index n - 1
  std::vector<std::unique_ptr<std::string>> titles_;
};

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_MODULE_TABLE_H_
