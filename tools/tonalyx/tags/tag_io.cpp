/*
 * Reads, sets and removes gain, key and tempo fields in the tags of audio files, through TagLib
 * working on an open file descriptor. Each read or write wraps the descriptor in an FdStream,
 * opens a TaggedFile over it and takes one of three routes by format: APEv2, MP4 or ASF tags,
 * Vorbis comments, or ID3v2. Callers use one set of field names, which small helpers turn into
 * each format's own. Writes change the tag in memory first and reach the file in one step at the
 * end. Read and save failures show up in the stream's error(), so it is checked after TagLib has
 * run.
 */
#include "tags/tag_io.h"

#include <aifffile.h>
#include <apefile.h>
#include <apetag.h>
#include <asffile.h>
#include <asftag.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpcfile.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <wavpackfile.h>
#include <xiphcomment.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include "failure_reason.h"
#include "fileio/unique_fd.h"
#include "tags/fd_stream.h"
#include "tags/ogg_comment_writer.h"

namespace cli {
namespace {

// The conversion goes through unsigned char because std::toupper is undefined for negative values,
// which the bytes of non-ASCII UTF-8 text are where char is signed.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The argument asks for UTF-8; without it TagLib would return Latin-1.
std::string utf8(const TagLib::String& text) { return text.to8Bit(true); }

// The encoding is named because TagLib would otherwise take the bytes of a std::string as Latin-1.
TagLib::String tagText(const std::string& text) {
  return TagLib::String(text, TagLib::String::UTF8);
}

// MP4 keeps the fields as freeform atoms of the iTunes namespace.
constexpr const char* kMp4FreeformPrefix = "----:com.apple.iTunes:";

// For example, "REPLAYGAIN_TRACK_GAIN" becomes "----:com.apple.iTunes:replaygain_track_gain",
// while the tempo field, in any case, becomes "tmpo" without the prefix.
std::string mp4ItemName(const std::string& field) {
  if (upper(field) == kBpmField) {
    return "tmpo";
  }
  return kMp4FreeformPrefix + lower(field);
}

// ASF attributes: the key has a name of its own, the gains are named as in
// the other formats, in lower case.
std::string asfAttributeName(const std::string& field) {
  if (upper(field) == kKeyField) {
    return "WM/InitialKey";
  }
  return upper(field) == kBpmField ? std::string("WM/BeatsPerMinute") : lower(field);
}

// MP4 keeps the tempo as a whole number in the "tmpo" atom.
constexpr const char* kMp4Tempo = "tmpo";

// One opened file of any supported format and its ID3v2 tag or Vorbis
// comment, created on demand for writing.
class TaggedFile {
 public:
  // Parses the file at once and throws if that fails, so a constructed object has a valid file_
  // whose class matches format_. The static casts in the methods below depend on that match.
  // TagLib does not take ownership of the stream.
  TaggedFile(FdStream& stream, TagFormat format) : stream_(stream), format_(format) {
    // Tags only: the audio is checked byte for byte elsewhere.
    constexpr bool readProperties = false;
    auto* frames = TagLib::ID3v2::FrameFactory::instance();
    // There is no default case: a format without a case here leaves file_ null, which the validity
    // check below turns into an exception.
    switch (format) {
      case TagFormat::Mp3:
        file_ = std::make_unique<TagLib::MPEG::File>(&stream, frames, readProperties);
        break;
      case TagFormat::Flac:
        file_ = std::make_unique<TagLib::FLAC::File>(&stream, frames, readProperties);
        break;
      case TagFormat::OggVorbis:
        file_ = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, readProperties);
        break;
      case TagFormat::OggOpus:
        file_ = std::make_unique<TagLib::Ogg::Opus::File>(&stream, readProperties);
        break;
      case TagFormat::Wav:
        file_ = std::make_unique<TagLib::RIFF::WAV::File>(&stream, readProperties);
        break;
      case TagFormat::Aiff:
        file_ = std::make_unique<TagLib::RIFF::AIFF::File>(&stream, readProperties);
        break;
      case TagFormat::Mp4:
        file_ = std::make_unique<TagLib::MP4::File>(&stream, readProperties);
        break;
      case TagFormat::WavPack:
        file_ = std::make_unique<TagLib::WavPack::File>(&stream, readProperties);
        break;
      case TagFormat::Ape:
        file_ = std::make_unique<TagLib::APE::File>(&stream, readProperties);
        break;
      case TagFormat::Musepack:
        file_ = std::make_unique<TagLib::MPC::File>(&stream, readProperties);
        break;
      case TagFormat::Asf:
        file_ = std::make_unique<TagLib::ASF::File>(&stream, readProperties);
        break;
    }
    // Tested before the validity check because a failed read can also make the file look
    // malformed, and the system's error text is the more exact reason.
    if (stream.error() != 0) {
      throw std::runtime_error("cannot read the file's tags: " + systemErrorText(stream.error()));
    }
    if (!file_ || !file_->isOpen() || !file_->isValid()) {
      throw std::runtime_error("cannot read the file's tags");
    }
  }

  // Null means that the format does not use ID3v2 here, or that an MP3 file has no such tag and
  // `create` is false. WAV and AIFF ignore `create`, as TagLib keeps a tag object for them even
  // when the file holds none. The tag belongs to file_ and must not outlive this object.
  TagLib::ID3v2::Tag* id3(bool create) {
    switch (format_) {
      case TagFormat::Mp3:
        return static_cast<TagLib::MPEG::File&>(*file_).ID3v2Tag(create);
      case TagFormat::Wav:
        return static_cast<TagLib::RIFF::WAV::File&>(*file_).ID3v2Tag();
      case TagFormat::Aiff:
        return static_cast<TagLib::RIFF::AIFF::File&>(*file_).tag();
      default:
        return nullptr;
    }
  }

  // `create` matters for FLAC alone, where the comment block is optional. The Ogg formats have a
  // comment header in the stream, so their tag is returned as it is.
  TagLib::Ogg::XiphComment* comment(bool create) {
    switch (format_) {
      case TagFormat::Flac:
        return static_cast<TagLib::FLAC::File&>(*file_).xiphComment(create);
      case TagFormat::OggVorbis:
        return static_cast<TagLib::Ogg::Vorbis::File&>(*file_).tag();
      case TagFormat::OggOpus:
        return static_cast<TagLib::Ogg::Opus::File&>(*file_).tag();
      default:
        return nullptr;
    }
  }

  // The APEv2 tag that an MP3 file may carry beside its ID3v2 tag; null for other formats,
  // including those that ownApe() serves. It is returned only if the file already had one, so
  // asking for it does not add a tag.
  TagLib::APE::Tag* ape() {
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file_.get());
    return mpeg != nullptr && mpeg->hasAPETag() ? mpeg->APETag(false) : nullptr;
  }

  // The APEv2 tag of a WavPack, Monkey's Audio or Musepack file.
  TagLib::APE::Tag* ownApe(bool create) {
    switch (format_) {
      case TagFormat::WavPack:
        return static_cast<TagLib::WavPack::File&>(*file_).APETag(create);
      case TagFormat::Ape:
        return static_cast<TagLib::APE::File&>(*file_).APETag(create);
      case TagFormat::Musepack:
        return static_cast<TagLib::MPC::File&>(*file_).APETag(create);
      default:
        return nullptr;
    }
  }

  // Null for any other format, which readOtherField and writeOtherFields use to choose their
  // branch.
  TagLib::MP4::Tag* mp4() {
    return format_ == TagFormat::Mp4 ? static_cast<TagLib::MP4::File&>(*file_).tag() : nullptr;
  }

  TagLib::ASF::Tag* asf() {
    return format_ == TagFormat::Asf ? static_cast<TagLib::ASF::File&>(*file_).tag() : nullptr;
  }

  // Writes the changed tag back and throws unless that succeeded. `version` counts for MP3, WAV
  // and AIFF only, and `withApe` for MP3 only; the other formats go through TagLib's plain save().
  void save(Id3Version version, bool withApe) {
    const auto id3Version = version == Id3Version::V23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    bool saved = false;
    switch (format_) {
      case TagFormat::Mp3: {
        // Saving the APEv2 tag too rewrites it, or removes it once empty.
        const int tags = TagLib::MPEG::File::ID3v2 | (withApe ? TagLib::MPEG::File::APE : 0);
        // StripNone keeps the kinds of tag not listed in `tags`, so an APEv2 tag left out of it
        // stays in the file. DoNotDuplicate stops TagLib from copying values between the ID3v2 and
        // ID3v1 tags.
        saved = static_cast<TagLib::MPEG::File&>(*file_).save(
            tags, TagLib::File::StripNone, id3Version, TagLib::File::DoNotDuplicate);
        break;
      }
      case TagFormat::Wav:
        // Only the ID3v2 chunk is written; with StripNone a RIFF INFO tag stays as it is.
        saved = static_cast<TagLib::RIFF::WAV::File&>(*file_).save(
            TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, id3Version);
        break;
      case TagFormat::Aiff:
        saved = static_cast<TagLib::RIFF::AIFF::File&>(*file_).save(id3Version);
        break;
      default:
        saved = file_->save();
        break;
    }
    // The stream's first failure is the reason, whatever save() made of it.
    if (stream_.error() == EINTR) {
      throw std::runtime_error("interrupted");
    }
    if (stream_.error() != 0) {
      throw std::runtime_error("cannot write the tags: " + systemErrorText(stream_.error()));
    }
    // Covers the case where TagLib gives up although the stream reported no error.
    if (!saved) {
      throw std::runtime_error("cannot save the tags");
    }
  }

 private:
  // Must outlive this object, since file_ keeps a pointer to it. The functions below therefore
  // declare the stream before the TaggedFile, so that it is destroyed after it.
  FdStream& stream_;
  TagFormat format_;
  std::unique_ptr<TagLib::File> file_;
};

bool isKeyField(const std::string& name) { return upper(name) == kKeyField; }

bool isBpmField(const std::string& name) { return upper(name) == kBpmField; }

// The ID3v2 frame of its own that holds a field (TKEY, TBPM); empty for
// fields kept in user text frames.
const char* id3FrameOf(const std::string& name) {
  if (isKeyField(name)) {
    return "TKEY";
  }
  return isBpmField(name) ? "TBPM" : "";
}

// Everything in gainAndKeyFieldNames() except the key and the tempo. A name added to that list
// thus counts as a gain, and writeTagFields will remove it from the APEv2 tag of MP3 files.
bool isGainField(const std::string& name) {
  const auto& names = gainAndKeyFieldNames();
  return !isKeyField(name) && !isBpmField(name) &&
         std::find(names.begin(), names.end(), upper(name)) != names.end();
}

// Returns copies under upper-case names, so the result stays usable while the tag is being
// changed. Empty for formats other than MP3 and for MP3 files without an APEv2 tag.
std::map<std::string, std::string> apeGainFieldsOf(TaggedFile& file) {
  std::map<std::string, std::string> found;
  if (auto* ape = file.ape()) {
    for (const auto& [key, item] : ape->itemListMap()) {
      if (isGainField(utf8(key))) {
        found[upper(utf8(key))] = utf8(item.toString());
      }
    }
  }
  return found;
}

// The user text frames (TXXX) whose description is `name`, in any case.
std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> userTextFrames(TagLib::ID3v2::Tag& tag,
                                                                        const std::string& name) {
  // The frames still belong to the tag. Collecting the pointers first lets removeId3Field delete
  // frames without changing the list it is walking.
  std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> found;
  for (auto* frame : tag.frameList("TXXX")) {
    auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    if (text != nullptr && upper(utf8(text->description())) == upper(name)) {
      found.push_back(text);
    }
  }
  return found;
}

// Removes every frame of the field, duplicates included. The key and the tempo are looked for only
// in their own frames, not in user text frames of the same name.
void removeId3Field(TagLib::ID3v2::Tag& tag, const std::string& name) {
  if (const std::string frameId = id3FrameOf(name); !frameId.empty()) {
    tag.removeFrames(frameId.c_str());
    return;
  }
  for (auto* stale : userTextFrames(tag, name)) {
    // The second argument makes the tag delete the frame too, so the pointer is dead after this
    // call.
    tag.removeFrame(stale, true);
  }
}

// What to save an ID3v2 tag as, `tag` being the file's tag as read.
Id3Version versionToSave(Id3Version asked, TagLib::ID3v2::Tag* tag) {
  if (asked != Id3Version::keep) {
    return asked;
  }
  // With `keep`, only a tag read as ID3v2.3 is saved as 2.3. A 2.4 tag, a 2.2 tag (major version
  // 2) and a missing tag all give V24.
  const bool v23 = tag != nullptr && tag->header() != nullptr && tag->header()->majorVersion() == 3;
  return v23 ? Id3Version::V23 : Id3Version::V24;
}

// Tells a missing field (nothing) from one present without a value (an empty string). If several
// frames match, the first one counts.
std::optional<std::string> readId3Field(TagLib::ID3v2::Tag& tag, const std::string& name) {
  if (const std::string frameId = id3FrameOf(name); !frameId.empty()) {
    const auto frames = tag.frameList(frameId.c_str());
    if (frames.isEmpty()) {
      return std::nullopt;
    }
    return utf8(frames.front()->toString());
  }
  const auto frames = userTextFrames(tag, name);
  if (frames.empty()) {
    return std::nullopt;
  }
  // A frame described as "REPLAYGAIN_TRACK_GAIN" with the text "-6.20 dB" gives a list of two
  // entries, and values[1] is the gain. A list with the description alone gives an empty string,
  // and entries after the second are ignored.
  const TagLib::StringList values = frames.front()->fieldList();
  // The first entry is the description.
  return values.size() > 1 ? utf8(values[1]) : std::string{};
}

// Old frames go first, whatever the case of their description, so the tag ends up with exactly one
// frame for the field.
void writeId3Field(TagLib::ID3v2::Tag& tag, const TagField& field) {
  // All values are plain ASCII, which Latin-1 stores in every ID3v2 version.
  removeId3Field(tag, field.name);
  if (const std::string frameId = id3FrameOf(field.name); !frameId.empty()) {
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(frameId.c_str(),
                                                                          TagLib::String::Latin1);
    frame->setText(TagLib::String(field.value, TagLib::String::UTF8));
    tag.addFrame(frame.release());  // the tag owns its frames
    return;
  }
  // The unique_ptr frees the frame if one of the setters throws; release() hands it over to the
  // tag.
  auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::Latin1);
  frame->setDescription(TagLib::String(field.name, TagLib::String::UTF8));
  frame->setText(TagLib::String(field.value, TagLib::String::UTF8));
  tag.addFrame(frame.release());
}

// One lookup in upper case is enough, as TagLib keeps Vorbis comment names in upper case whatever
// the file has. Of several values the first is returned.
std::optional<std::string> readCommentField(TagLib::Ogg::XiphComment& comment,
                                            const std::string& name) {
  const auto& fields = comment.fieldListMap();
  const auto found = fields.find(TagLib::String(upper(name), TagLib::String::UTF8));
  if (found == fields.end() || found->second.isEmpty()) {
    return std::nullopt;
  }
  return utf8(found->second.front());
}

// Fields of the formats that keep them in an APEv2, MP4 or ASF tag, by the
// names used in Vorbis comments ("REPLAYGAIN_TRACK_GAIN", "INITIALKEY").
std::optional<std::string> readOtherField(TaggedFile& file, TagFormat format,
                                          const std::string& name) {
  if (usesApeTag(format)) {
    auto* ape = file.ownApe(false);
    if (ape == nullptr) {
      return std::nullopt;
    }
    for (const auto& [key, item] : ape->itemListMap()) {
      if (upper(utf8(key)) == upper(name)) {
        return utf8(item.toString());
      }
    }
    return std::nullopt;
  }
  if (auto* mp4 = file.mp4()) {
    for (const auto& [key, item] : mp4->itemMap()) {
      if (lower(utf8(key)) != lower(mp4ItemName(name))) {
        continue;
      }
      // The tempo atom holds an integer rather than text, so 128 is returned as "128".
      if (utf8(key) == kMp4Tempo) {
        return std::to_string(item.toInt());
      }
      // An item without text does not end the search: another key that differs only in case may
      // still hold the value.
      if (!item.toStringList().isEmpty()) {
        return utf8(item.toStringList().front());
      }
    }
    return std::nullopt;
  }
  if (auto* asf = file.asf()) {
    for (const auto& [key, attributes] : asf->attributeListMap()) {
      if (lower(utf8(key)) == lower(asfAttributeName(name)) && !attributes.isEmpty()) {
        return utf8(attributes.front().toString());
      }
    }
  }
  return std::nullopt;
}

// Sets and removes fields in an APEv2, MP4 or ASF tag; names of other
// cases are replaced too.
void writeOtherFields(TaggedFile& file, TagFormat format, const std::vector<TagField>& fields,
                      const std::vector<std::string>& removed) {
  // Names to clear before anything is set: those to remove and those about to be written. A name
  // in both lists is therefore cleared and then written.
  std::vector<std::string> taken = removed;
  for (const auto& field : fields) {
    taken.push_back(field.name);
  }
  if (usesApeTag(format)) {
    auto* ape = file.ownApe(true);
    if (ape == nullptr) {
      throw std::runtime_error("cannot create an APEv2 tag");
    }
    for (const auto& name : taken) {
      // APEv2 keys are matched without regard to case.
      ape->removeItem(tagText(upper(name)));
    }
    for (const auto& field : fields) {
      ape->addValue(tagText(upper(field.name)), tagText(field.value), true);
    }
    return;
  }
  if (auto* mp4 = file.mp4()) {
    // Keys are gathered first because removing an item while walking the map would invalidate the
    // iteration. The removal is needed since setItem() replaces an exact key only: an item ending
    // in "REPLAYGAIN_TRACK_GAIN" would otherwise stay beside the new lower-case one.
    std::vector<TagLib::String> stale;
    for (const auto& [key, item] : mp4->itemMap()) {
      for (const auto& name : taken) {
        if (lower(utf8(key)) == lower(mp4ItemName(name))) {
          stale.push_back(key);
        }
      }
    }
    for (const auto& key : stale) {
      mp4->removeItem(key);
    }
    for (const auto& field : fields) {
      if (mp4ItemName(field.name) == kMp4Tempo) {
        // std::stoi turns "128" into 128 and throws if the value does not begin with a number;
        // this happens before the save, so the file is still unchanged.
        mp4->setItem(kMp4Tempo, TagLib::MP4::Item(std::stoi(field.value)));
      } else {
        mp4->setItem(tagText(mp4ItemName(field.name)),
                     TagLib::MP4::Item(TagLib::StringList(tagText(field.value))));
      }
    }
    return;
  }
  if (auto* asf = file.asf()) {
    // Same two steps as for MP4: attribute names are matched in any case, then removed by their
    // exact stored spelling. A key listed twice does no harm, as the second removal finds nothing.
    std::vector<TagLib::String> stale;
    for (const auto& [key, attributes] : asf->attributeListMap()) {
      for (const auto& name : taken) {
        if (lower(utf8(key)) == lower(asfAttributeName(name))) {
          stale.push_back(key);
        }
      }
    }
    for (const auto& key : stale) {
      asf->removeItem(key);
    }
    for (const auto& field : fields) {
      asf->setAttribute(tagText(asfAttributeName(field.name)),
                        TagLib::ASF::Attribute(tagText(field.value)));
    }
    return;
  }
  // Reached when TagLib gave no tag object for an MP4 or ASF file; throwing keeps the caller from
  // saving a file to which nothing was applied.
  throw std::runtime_error("cannot find the file's tag");
}

// Tested first when reading and writing. Formats that fail both this and usesVorbisComments() are
// handled as ID3v2.
bool usesOtherTag(TagFormat format) {
  return usesApeTag(format) || format == TagFormat::Mp4 || format == TagFormat::Asf;
}

}  // namespace

// The names must be in upper case, because isGainField compares them with an upper-cased name. The
// list is built on the first call and lives until the program ends, so the reference may be kept.
const std::vector<std::string>& gainAndKeyFieldNames() {
  static const std::vector<std::string> kNames = {"REPLAYGAIN_TRACK_GAIN",
                                                  "REPLAYGAIN_TRACK_PEAK",
                                                  "REPLAYGAIN_ALBUM_GAIN",
                                                  "REPLAYGAIN_ALBUM_PEAK",
                                                  "REPLAYGAIN_REFERENCE_LOUDNESS",
                                                  "R128_TRACK_GAIN",
                                                  "R128_ALBUM_GAIN",
                                                  kKeyField,
                                                  kBpmField};
  return kNames;
}

std::map<std::string, std::string> apeGainFields(int fd, const std::string& name,
                                                 TagFormat format) {
  if (format != TagFormat::Mp3) {
    return {};
  }
  FdStream stream(fd, name, false);
  TaggedFile file(stream, format);
  auto found = apeGainFieldsOf(file);
  if (stream.error() != 0) {
    throw std::runtime_error("cannot read the file's tags: " + systemErrorText(stream.error()));
  }
  return found;
}

// Other formats return before the file is opened, so for them a missing or unreadable path raises
// no error.
std::map<std::string, std::string> apeGainFields(const std::string& path, TagFormat format) {
  if (format != TagFormat::Mp3) {
    return {};
  }
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe, O_NOCTTY
  // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!fd) {
    throw std::runtime_error("cannot open the file: " + systemErrorText(errno));
  }
  return apeGainFields(fd.get(), path, format);
}

// Parses the tag once for all names. The result is keyed by the names as the caller spelled them;
// a field the file lacks has no entry, while one with an empty value has an entry.
std::map<std::string, std::string> readTagFields(int fd, const std::string& name, TagFormat format,
                                                 const std::vector<std::string>& names) {
  FdStream stream(fd, name, false);
  TaggedFile file(stream, format);
  std::map<std::string, std::string> values;
  for (const auto& wanted : names) {
    std::optional<std::string> value;
    if (usesOtherTag(format)) {
      value = readOtherField(file, format, wanted);
    } else if (usesVorbisComments(format)) {
      if (auto* comment = file.comment(false)) {
        value = readCommentField(*comment, wanted);
      }
    } else if (auto* tag = file.id3(false)) {
      value = readId3Field(*tag, wanted);
    }
    if (value) {
      values[wanted] = *value;
    }
  }
  // TagLib's getters do not report read errors, so without this check a failed read would pass for
  // missing fields.
  if (stream.error() != 0) {
    throw std::runtime_error("cannot read the file's tags: " + systemErrorText(stream.error()));
  }
  return values;
}

std::map<std::string, std::string> readTagFields(const std::string& path, TagFormat format,
                                                 const std::vector<std::string>& names) {
  const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!fd) {
    throw std::runtime_error("cannot open the file: " + systemErrorText(errno));
  }
  return readTagFields(fd.get(), path, format, names);
}

// Applies `removed` before `fields` on every route, so a name in both ends up written. The
// descriptor must be open for reading and writing. An exception thrown before the final write
// leaves the file as it was; one thrown by save() may come after part of it was written.
void writeTagFields(int fd, const std::string& name, TagFormat format,
                    const std::vector<TagField>& fields, Id3Version id3Version,
                    const std::atomic<bool>* stop, const std::vector<std::string>& removed) {
  FdStream stream(fd, name, true, stop);
  TaggedFile file(stream, format);
  // Changed only on the ID3v2 route; on the others save() ignores it.
  Id3Version version = Id3Version::V24;
  if (usesOtherTag(format)) {
    writeOtherFields(file, format, fields, removed);
  } else if (usesVorbisComments(format)) {
    auto* comment = file.comment(true);
    if (comment == nullptr) {
      throw std::runtime_error("the file has no room for a comment block");
    }
    for (const auto& stale : removed) {
      comment->removeFields(TagLib::String(upper(stale), TagLib::String::UTF8));
    }
    for (const auto& field : fields) {
      // The last argument replaces all values the field had, where TagLib would otherwise add
      // another beside them.
      comment->addField(TagLib::String(field.name, TagLib::String::UTF8),
                        TagLib::String(field.value, TagLib::String::UTF8), true);
    }
    // Ogg files get a padded comment header of our own writing, so that
    // later changes fit in place; a layout it does not handle is saved by
    // TagLib.
    if (format != TagFormat::Flac) {
      // Rendered without the framing bit that ends a Vorbis comment header and that Opus does not
      // have. The span below only points into `rendered`, which must live until the write is done.
      const TagLib::ByteVector rendered = comment->render(false);
      const std::span bytes{reinterpret_cast<const unsigned char*>(rendered.data()),
                            rendered.size()};
      // This writes to the descriptor directly, behind TagLib's back. After success the function
      // must return: file.save() would work from the layout read before the change.
      if (writeOggComment(fd, format, bytes)) {
        return;
      }
    }
  } else {
    // The version has to be taken before id3(true), which may create a tag whose header says
    // nothing about the file.
    version = versionToSave(id3Version, file.id3(false));
    auto* tag = file.id3(true);
    if (tag == nullptr) {
      throw std::runtime_error("cannot create an ID3v2 tag");
    }
    for (const auto& stale : removed) {
      removeId3Field(*tag, stale);
    }
    for (const auto& field : fields) {
      writeId3Field(*tag, field);
    }
  }
  // Gain values in an MP3 file's APEv2 tag would contradict the new ID3v2 ones in players that
  // read both. All of them go, whichever fields were asked for; the tag's other items stay. For
  // other formats the map is empty.
  const auto twins = apeGainFieldsOf(file);
  for (const auto& [twin, value] : twins) {
    // APEv2 keys are matched without regard to case.
    file.ape()->removeItem(TagLib::String(twin, TagLib::String::UTF8));
  }
  // The APEv2 tag is saved only if something was taken out of it; otherwise its bytes are not
  // rewritten.
  file.save(version, !twins.empty());
}

}  // namespace cli
