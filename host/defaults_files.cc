#include "host/defaults_files.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/dos_file.h"

namespace daytag {
namespace {

constexpr std::string_view kUnderConfig = "daytag/defaults";

DefaultsFileRead Failed(std::string why) {
  return {DefaultsFileRead::Kind::kFailed, std::move(why)};
}

std::string CannotRead(DosCode code) {
  return "cannot be read (error " + std::to_string(code.number()) + ")";
}

}  // namespace

// the two variables' values, in the order of the lookup
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DefaultsFiles DefaultsFilesFor(const char* xdg_config_home, const char* home) {
  DefaultsFiles files{"", std::string(kSystemDefaultsFile)};
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    files.user = xdg_config_home;
  } else if (home != nullptr && home[0] != '\0') {
    files.user = std::string(home) +
                 (home[std::strlen(home) - 1] == '/' ? ".config" : "/.config");
  } else {
    return files;
  }
  if (!files.user.ends_with('/')) files.user += '/';
  files.user += kUnderConfig;
  return files;
}

DefaultsFiles DefaultsFilesOfProcess() {
  return DefaultsFilesFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string DefaultsRecordFault(std::int64_t size, const DefaultsBlock& head) {
  const DefaultsBlock shipped = ShippedDefaults();
  if (size == static_cast<std::int64_t>(kDefaultsBlockSize) &&
      std::memcmp(RecordBytes(head), RecordBytes(shipped), kMarkerSize) == 0) {
    return {};
  }
  return "holds no defaults record of daytag " + shipped.Version.str() + " (" +
         std::to_string(kDefaultsBlockSize) + " bytes, the marker first)";
}

DefaultsFileRead ReadDefaultsFile(DosEnv& env, std::string_view path,
                                  DefaultsBlock* record) {
  std::uint8_t attr = 0;
  if (DosCode code = env.GetAttr(path, &attr); code != kDosOk) {
    if (code == kDosFileNotFound || code == kDosPathNotFound) return {};
    return Failed(CannotRead(code));
  }
  if ((attr & kAttrDirectory) != 0) {
    return Failed("is a folder, not a defaults record");
  }
  DosFile file(env);
  std::int64_t size = 0;
  DosCode code = file.Open(path, OpenMode::kRead);
  if (code == kDosOk) code = env.FileSize(file.get(), &size);
  if (code != kDosOk) return Failed(CannotRead(code));
  DefaultsBlock read{};
  std::size_t got = 0;
  if (size == static_cast<std::int64_t>(kDefaultsBlockSize)) {
    code =
        env.ReadAt(file.get(), 0, RecordBytes(read), kDefaultsBlockSize, &got);
    if (code != kDosOk) return Failed(CannotRead(code));
  }
  if (got != kDefaultsBlockSize) size = static_cast<std::int64_t>(got);
  if (std::string fault = DefaultsRecordFault(size, read); !fault.empty()) {
    return Failed(fault);
  }
  *record = read;
  return {DefaultsFileRead::Kind::kRead, ""};
}

LoadedDefaults LoadDefaults(DosEnv& env, const DefaultsFiles& files,
                            const DefaultsBlock& own) {
  LoadedDefaults loaded{own, DefaultsSource::kExecutable, "", ""};
  const std::pair<DefaultsSource, const std::string*> places[] = {
      {DefaultsSource::kUserFile, &files.user},
      {DefaultsSource::kSystemFile, &files.system}};
  for (const auto& [source, path] : places) {
    if (path->empty()) continue;
    DefaultsFileRead read = ReadDefaultsFile(env, *path, &loaded.record);
    if (read.kind == DefaultsFileRead::Kind::kMissing) continue;
    loaded.source = source;
    loaded.path = *path;
    if (read.kind == DefaultsFileRead::Kind::kFailed) {
      loaded.error = *path + ": " + read.why;
    }
    return loaded;
  }
  return loaded;
}

std::string DefaultsOriginLine(const LoadedDefaults& loaded) {
  return "Stored defaults from " + (loaded.path.empty()
                                        ? std::string("the daytag executable")
                                        : loaded.path);
}

}  // namespace daytag
