/*
 * Reads a fixed set of tag fields from an audio file through TagLib. The type is chosen by probing
 * the content, not the file name; the file's text items are then merged into one map under
 * upper-case names, and each field takes the first of its candidate names whose value survives
 * normalising. A field without a usable value stays empty. Failures, exceptions from TagLib
 * included, give an empty result instead of reaching the caller.
 */
#include "tag_read/file_tags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <cctype>
#include <memory>
#include <utility>

namespace tonalyx {
namespace {

// The file type whose content the stream holds; null for none. MP3 comes
// last: its check accepts any stream with an MPEG frame in it.
std::unique_ptr<TagLib::File> openByContent(TagLib::IOStream* stream) {
  using TagLib::AudioProperties;
  // The first match wins, so the order of these checks matters. Passing false to the constructors
  // skips reading the audio properties, since only tags are wanted here. The returned file uses
  // the stream without owning it, so the stream must outlive it.
  if (TagLib::MP4::File::isSupported(stream)) {
    return std::make_unique<TagLib::MP4::File>(stream, false);
  }
  if (TagLib::ASF::File::isSupported(stream)) {
    return std::make_unique<TagLib::ASF::File>(stream, false);
  }
  if (TagLib::FLAC::File::isSupported(stream)) {
    return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                false);
  }
  if (TagLib::Ogg::Vorbis::File::isSupported(stream)) {
    return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
  }
  if (TagLib::Ogg::Opus::File::isSupported(stream)) {
    return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
  }
  if (TagLib::Ogg::FLAC::File::isSupported(stream)) {
    return std::make_unique<TagLib::Ogg::FLAC::File>(stream, false);
  }
  if (TagLib::WavPack::File::isSupported(stream)) {
    return std::make_unique<TagLib::WavPack::File>(stream, false);
  }
  if (TagLib::APE::File::isSupported(stream)) {
    return std::make_unique<TagLib::APE::File>(stream, false);
  }
  if (TagLib::MPC::File::isSupported(stream)) {
    return std::make_unique<TagLib::MPC::File>(stream, false);
  }
  if (TagLib::RIFF::WAV::File::isSupported(stream)) {
    return std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
  }
  if (TagLib::RIFF::AIFF::File::isSupported(stream)) {
    return std::make_unique<TagLib::RIFF::AIFF::File>(stream, false);
  }
  if (TagLib::MPEG::File::isSupported(stream)) {
    return std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(),
                                                false);
  }
  return nullptr;
}

// The names each field goes by, in TagLib's unified keys and in the
// freeform or attribute names taggers use where no unified key exists.
struct FieldNames {
  TagField field;
  // In order of preference. Places left out of the initialiser are null, which ends the search in
  // readFileTags; a fourth name needs a larger array.
  const char* names[3];
};

// Names are written in upper case to match the keys that allProperties builds. The order within a
// row decides which value is used when a file carries several: DATE goes before ORIGINALDATE.
const FieldNames kFieldNames[] = {
    {TagField::Title, {"TITLE"}},
    {TagField::Artist, {"ARTIST"}},
    {TagField::Album, {"ALBUM"}},
    {TagField::AlbumArtist, {"ALBUMARTIST", "ALBUM ARTIST"}},
    {TagField::TrackNumber, {"TRACKNUMBER", "TRACK"}},
    {TagField::DiscNumber, {"DISCNUMBER", "DISC"}},
    {TagField::Year, {"DATE", "YEAR", "ORIGINALDATE"}},
    {TagField::ReplayGainTrackGain, {"REPLAYGAIN_TRACK_GAIN"}},
    {TagField::ReplayGainTrackPeak, {"REPLAYGAIN_TRACK_PEAK"}},
    {TagField::ReplayGainAlbumGain, {"REPLAYGAIN_ALBUM_GAIN"}},
    {TagField::ReplayGainAlbumPeak, {"REPLAYGAIN_ALBUM_PEAK"}},
    {TagField::Key, {"INITIALKEY", "KEY", "WM/INITIALKEY"}},
    {TagField::Bpm, {"BPM", "TEMPO", "WM/BEATSPERMINUTE"}},
};

std::string trimmed(std::string text) {
  // Takes unsigned char because std::isspace is undefined for negative values, which the bytes of
  // non-ASCII UTF-8 text are where char is signed.
  const auto notSpace = [](unsigned char c) { return std::isspace(c) == 0; };
  while (!text.empty() && !notSpace(static_cast<unsigned char>(text.back()))) {
    text.pop_back();
  }
  std::size_t start = 0;
  while (start < text.size() && !notSpace(static_cast<unsigned char>(text[start]))) {
    ++start;
  }
  // For all-blank text the first loop has already emptied the string, so start is 0 and the result
  // is empty.
  return text.substr(start);
}

// The field's value as the API gives it: "3" of "3/12", "2019" of
// "2019-05-01"; nothing when that leaves nothing.
std::optional<std::string> normalised(TagField field, std::string value) {
  value = trimmed(std::move(value));
  if (field == TagField::TrackNumber || field == TagField::DiscNumber) {
    // Without a slash find returns npos and substr keeps the whole value. The second trim is for
    // "3 / 12", which leaves "3 " after the cut.
    value = trimmed(value.substr(0, value.find('/')));
    if (value == "0") {
      value.clear();  // MP4 stores "no disc number" as 0
    }
  } else if (field == TagField::Year) {
    // The length is tested first so that the four indexed reads stay in range. "20190501" gives
    // "2019", while "05/2019" gives nothing and lets the caller try the field's next name.
    const bool startsWithYear = value.size() >= 4 &&
                                std::isdigit(static_cast<unsigned char>(value[0])) &&
                                std::isdigit(static_cast<unsigned char>(value[1])) &&
                                std::isdigit(static_cast<unsigned char>(value[2])) &&
                                std::isdigit(static_cast<unsigned char>(value[3]));
    value = startsWithYear ? value.substr(0, 4) : std::string{};
  }
  if (value.empty()) {
    return std::nullopt;
  }
  return value;
}

// Every text item of the file by its upper-case name: TagLib's unified
// properties, then the MP4 freeform items ("----:com.apple.iTunes:NAME" as
// NAME) and ASF attributes it leaves out.
TagLib::PropertyMap allProperties(TagLib::File& file) {
  TagLib::PropertyMap properties = file.properties();
  // A value already in the map wins, so unified properties take precedence over the items added
  // below. An empty list is not inserted, as it would occupy the key and keep out a later item
  // that has text.
  const auto addMissing = [&](const TagLib::String& name, const TagLib::StringList& values) {
    const TagLib::String key = name.upper();
    if (!values.isEmpty() && !properties.contains(key)) {
      properties.insert(key, values);
    }
  };
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file); mp4 != nullptr && mp4->hasMP4Tag()) {
    static const TagLib::String kFreeform = "----:com.apple.iTunes:";
    for (const auto& [name, item] : mp4->tag()->itemMap()) {
      if (name.startsWith(kFreeform)) {
        // An item "----:com.apple.iTunes:initialkey" is stored as INITIALKEY, the first name
        // listed for the key field.
        addMissing(name.substr(kFreeform.size()), item.toStringList());
      }
    }
  }
  if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&file);
      asf != nullptr && asf->tag() != nullptr) {
    for (const auto& [name, attributes] : asf->tag()->attributeListMap()) {
      TagLib::StringList values;
      for (const auto& attribute : attributes) {
        // Only text attributes are collected; a name that has none leaves the list empty, and
        // addMissing then ignores it.
        if (attribute.type() == TagLib::ASF::Attribute::UnicodeType) {
          values.append(attribute.toString());
        }
      }
      addMissing(name, values);
    }
  }
  return properties;
}

}  // namespace

// The function is noexcept, so an exception escaping the try block would end the program.
FileTags readFileTags(const char* path) noexcept {
  FileTags tags;
  try {
    // Opened read-only. Declared before the file object so that it is destroyed after it, as the
    // file works on this stream.
    TagLib::FileStream stream(path, true);
    if (!stream.isOpen()) {
      return tags;
    }
    const std::unique_ptr<TagLib::File> file = openByContent(&stream);
    if (!file || !file->isValid()) {
      return tags;
    }
    const TagLib::PropertyMap properties = allProperties(*file);
    for (const FieldNames& entry : kFieldNames) {
      for (const char* name : entry.names) {
        if (name == nullptr) {
          break;
        }
        const auto found = properties.find(name);
        if (found == properties.end() || found->second.isEmpty()) {
          continue;
        }
        // Only the first of several values is used, so a track with two ARTIST entries reports the
        // first. The true argument asks for UTF-8.
        auto value = normalised(entry.field, found->second.front().to8Bit(true));
        // A name that is present but normalises to nothing does not end the search: with DATE
        // "unknown" and YEAR "2019" the year is still found.
        if (value) {
          // The enumerator's value is the index into the result, so FileTags needs a place for
          // each field in the table.
          tags[static_cast<std::size_t>(entry.field)] = std::move(value);
          break;
        }
      }
    }
  } catch (...) {
    // Returns a fresh object, so fields gathered before the exception are dropped too.
    return FileTags{};  // a tag that cannot be read is no reason to fail the analysis
  }
  return tags;
}

}  // namespace tonalyx
