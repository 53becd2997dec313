// The launcher's archive extraction: an archive made from the input is
// unpacked into a fresh folder, beside a sentinel folder. Nothing may be
// written outside the target folder, whatever the entries' names, kinds and
// symbolic links, and a refused archive must be reported, not crash.
//
// The first input byte chooses the archive: even takes the rest of the
// input as the zip file itself; odd builds a zip whose entries (names,
// kinds, permission bits, contents, link targets) come from the input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <zip.h>

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "input_file.h"
#include "startup/zip_extract.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxEntries = 8;
constexpr std::size_t kMaxNameLength = 48;
constexpr std::size_t kMaxContentLength = 256;

struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Writes a zip of entries described by the input to `path`.
void buildArchive(FuzzedDataProvider& input, const std::string& path) {
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscarder> archive(
      zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  fuzz::require(archive != nullptr, "cannot create an archive");
  // libzip reads the contents when the archive is closed; they live here.
  std::vector<std::string> contents;
  contents.reserve(kMaxEntries);
  const int entries = input.ConsumeIntegralInRange(1, kMaxEntries);
  for (int i = 0; i < entries && input.remaining_bytes() > 0; ++i) {
    const std::string name = input.ConsumeRandomLengthString(kMaxNameLength);
    const int kind = input.ConsumeIntegralInRange(0, 2);  // file, folder, link
    const auto permissions = input.ConsumeIntegral<std::uint16_t>() & 07777;
    contents.push_back(input.ConsumeRandomLengthString(kMaxContentLength));
    if (kind == 1) {
      zip_dir_add(archive.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* source =
        zip_source_buffer(archive.get(), contents.back().data(), contents.back().size(), 0);
    const zip_int64_t index =
        zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    const mode_t type = kind == 2 ? S_IFLNK : S_IFREG;
    zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0,
                                     ZIP_OPSYS_UNIX, (type | permissions) << 16);
  }
  fuzz::require(zip_close(archive.get()) == 0, "cannot write the archive");
  (void)archive.release();  // zip_close has freed it
}

// Everything below `folder`, readable and removable again whatever the
// archive's permission bits said.
void removeAll(const fs::path& folder) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const fuzz::InputFile raw(data + 1, size - 1, ".zip");
  const fs::path base = fs::path(raw.path()).parent_path();
  std::string archivePath = raw.path();
  if (data[0] % 2 == 1) {
    FuzzedDataProvider input(data + 1, size - 1);
    archivePath = (base / "built.zip").string();
    buildArchive(input, archivePath);
  }
  const fs::path target = base / "target";
  const fs::path sentinel = base / "sentinel";
  fs::create_directory(sentinel);
  // Relative paths resolve here during the extraction, so that an entry that
  // escapes towards the working folder is caught, and lands nowhere else.
  const fs::path workingFolder = base / "working";
  fs::create_directory(workingFolder);
  const fs::path previousWorkingFolder = fs::current_path();
  fs::current_path(workingFolder);

  try {
    extractZip(QString::fromStdString(archivePath), QString::fromStdString(target.string()));
  } catch (const ArchiveError&) {
    // A refused archive is a correct outcome.
  }

  fs::current_path(previousWorkingFolder);
  fuzz::require(fs::is_empty(sentinel), "an entry was written outside the target folder");
  fuzz::require(fs::is_empty(workingFolder), "an entry was written into the working folder");
  for (const auto& entry : fs::directory_iterator(base)) {
    const std::string name = entry.path().filename().string();
    fuzz::require(name == "target" || name == "sentinel" || name == "working" ||
                      name == "built.zip" || name == "input.zip",
                  "an entry was written beside the target folder");
  }
  removeAll(target);
  fs::remove(sentinel);
  fs::remove(workingFolder);
  fs::remove(base / "built.zip");
  return 0;
}
