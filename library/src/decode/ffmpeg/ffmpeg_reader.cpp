#include "decode/ffmpeg/ffmpeg_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "core/file_path.h"
#include "decode/ffmpeg/ffmpeg_channel_roles.h"
#include "decode/ffmpeg/ffmpeg_samples.h"
#include "decode/ffmpeg/musepack_gapless.h"
#include "fileio/unique_fd.h"

namespace tonalyx {
namespace {

struct FormatCloser {
  void operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
};
struct CodecCloser {
  void operator()(AVCodecContext* codec) const noexcept { avcodec_free_context(&codec); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecHandle = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFreer>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFreer>;

// The library logs nothing: FFmpeg's default messages to stderr are turned
// off, unless the host has chosen a log level of its own.
void quietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() == AV_LOG_INFO) {
      av_log_set_level(AV_LOG_QUIET);
    }
  });
}

const AVInputFormat* demuxerFor(MoreContainer container) {
  switch (container) {
    case MoreContainer::Mp4:
      return av_find_input_format("mov");
    case MoreContainer::WavPack:
      return av_find_input_format("wv");
    case MoreContainer::Ape:
      return av_find_input_format("ape");
    case MoreContainer::Asf:
      return av_find_input_format("asf");
    case MoreContainer::Adts:
      return av_find_input_format("aac");
    case MoreContainer::Musepack:  // SV7 and SV8 have a demuxer each
      break;
  }
  return nullptr;
}

AudioCodec audioCodecOf(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
      return AudioCodec::Aac;
    case AV_CODEC_ID_ALAC:
      return AudioCodec::Alac;
    case AV_CODEC_ID_WAVPACK:
      return AudioCodec::WavPack;
    case AV_CODEC_ID_APE:
      return AudioCodec::Ape;
    case AV_CODEC_ID_MUSEPACK7:
    case AV_CODEC_ID_MUSEPACK8:
      return AudioCodec::Musepack;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
      return AudioCodec::Wma;
    case AV_CODEC_ID_WMAPRO:
      return AudioCodec::WmaPro;
    case AV_CODEC_ID_WMALOSSLESS:
      return AudioCodec::WmaLossless;
    case AV_CODEC_ID_MP3:
      return AudioCodec::Mp3;
    case AV_CODEC_ID_FLAC:
      return AudioCodec::Flac;
    case AV_CODEC_ID_VORBIS:
      return AudioCodec::Vorbis;
    case AV_CODEC_ID_OPUS:
      return AudioCodec::Opus;
    default:
      return AudioCodec::Other;
  }
}

// The codec's name, or its four-character code where FFmpeg knows no codec
// by it.
std::string nameOfCodec(const AVCodecParameters& parameters) {
  if (parameters.codec_id != AV_CODEC_ID_NONE) {
    return avcodec_get_name(parameters.codec_id);
  }
  std::string tag;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto byte = static_cast<unsigned char>((parameters.codec_tag >> shift) & 0xFFu);
    if (byte >= 0x20 && byte < 0x7F) {
      tag += static_cast<char>(byte);
    }
  }
  while (!tag.empty() && tag.back() == ' ') {
    tag.pop_back();
  }
  return tag.empty() ? "unknown" : tag;
}

OpenFailure failureOf(int error) {
  return error == AVERROR(ENOMEM) ? OpenFailure::OutOfMemory : OpenFailure::Damaged;
}

// The audio length an MP4 states: the iTunes gapless information when it is
// there (the delay it names is already skipped by the demuxer), else the
// length of the edit list, which the demuxer gives as the stream's duration.
std::optional<std::uint64_t> statedMp4Frames(const AVFormatContext& format,
                                             const AVStream& stream) {
  if (const AVDictionaryEntry* gapless = av_dict_get(format.metadata, "iTunSMPB", nullptr, 0)) {
    unsigned delay = 0;
    unsigned padding = 0;
    std::uint64_t frames = 0;
    if (std::sscanf(gapless->value, "%*x %x %x %" SCNx64, &delay, &padding, &frames) == 3 &&
        frames > 0) {
      return frames;
    }
  }
  if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE) {
    const AVRational perFrame{1, stream.codecpar->sample_rate};
    return static_cast<std::uint64_t>(av_rescale_q(stream.duration, stream.time_base, perFrame));
  }
  return std::nullopt;
}

// What the container states of the audio beyond what FFmpeg applies: frames
// of delay to leave out at the start, and the length of the audio after it.
struct StatedTrim {
  std::uint64_t skip = 0;
  std::optional<std::uint64_t> frames;
};

StatedTrim statedTrim(const char* path, MoreContainer container, const AVFormatContext& format,
                      const AVStream& stream) {
  StatedTrim trim;
  if (container == MoreContainer::Mp4) {
    trim.frames = statedMp4Frames(format, stream);
  } else if (container == MoreContainer::Musepack) {
    const UniqueFd fd = openRegularFileForReading(path);
    if (const auto gapless = fd ? readMusepackGapless(fd.get()) : std::nullopt) {
      trim.skip = gapless->skip;
      trim.frames = gapless->frames;
    }
  }
  return trim;
}

class FfmpegReader final : public BlockReader {
 public:
  FfmpegReader(FormatHandle format, CodecHandle codec, int streamIndex, StatedTrim trim)
      : format_(std::move(format)),
        codec_(std::move(codec)),
        streamIndex_(streamIndex),
        statedFrames_(trim.frames),
        skipLeft_(trim.skip),
        packet_(av_packet_alloc()),
        frame_(av_frame_alloc()) {
    if (!packet_ || !frame_) {
      throw std::bad_alloc();
    }
  }

  // Decodes up to the first frame, which tells the channels and rate the
  // decoder really gives (HE-AAC doubles the rate the container states).
  // Returns 0, or FFmpeg's error.
  int start() noexcept {
    const int error = nextFrame();
    if (error < 0 && error != AVERROR_EOF) {
      return error;
    }
    const AVFrame& first = *frame_;
    const AVChannelLayout& layout = error == AVERROR_EOF ? codec_->ch_layout : first.ch_layout;
    const int rate = error == AVERROR_EOF ? codec_->sample_rate : first.sample_rate;
    if (layout.nb_channels <= 0 || rate <= 0) {
      return AVERROR_INVALIDDATA;
    }
    setLayout(static_cast<std::uint32_t>(layout.nb_channels), static_cast<std::uint32_t>(rate));
    setChannelRoles(ffmpegChannelRoles(layout));
    const AVStream& stream = *format_->streams[streamIndex_];
    if (statedFrames_ && stream.codecpar->sample_rate != rate) {
      statedFrames_.reset();  // stated at the core rate of an HE-AAC stream
    }
    lengthHint_ = statedFrames_.value_or(expectedFrames(stream, rate));
    if (error == AVERROR_EOF) {
      endReading();
    }
    return 0;
  }

  std::uint64_t lengthHint() const noexcept override { return lengthHint_; }

  std::size_t read(float* out, std::size_t maxFrames) noexcept override {
    std::size_t done = 0;
    while (!ended() && done < maxFrames) {
      if (skipLeft_ > 0 && offset_ < frame_->nb_samples) {
        const auto skipped = std::min<std::uint64_t>(skipLeft_, frame_->nb_samples - offset_);
        offset_ += static_cast<int>(skipped);
        skipLeft_ -= skipped;
        continue;
      }
      if (offset_ >= frame_->nb_samples) {
        const int error = nextFrame();
        if (error == AVERROR_EOF) {
          endReading();
          break;
        }
        if (error < 0) {
          failReading();
          break;
        }
        continue;
      }
      std::size_t take = std::min<std::size_t>(
          maxFrames - done, static_cast<std::size_t>(frame_->nb_samples - offset_));
      if (statedFrames_) {
        take = static_cast<std::size_t>(std::min<std::uint64_t>(take, *statedFrames_ - given_));
      }
      copyAsFloats(*frame_, offset_, take, out + done * channels());
      offset_ += static_cast<int>(take);
      given_ += take;
      done += take;
      if (statedFrames_ && given_ >= *statedFrames_) {
        endReading();  // what follows is the encoder's padding
      }
    }
    return done;
  }

 private:
  static std::uint64_t expectedFrames(const AVStream& stream, int rate) {
    if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE) {
      return static_cast<std::uint64_t>(av_rescale_q(stream.duration, stream.time_base, {1, rate}));
    }
    return 0;
  }

  // Fills frame_ with the next decoded frame of our stream, that is not
  // empty nor of another layout; AVERROR_EOF at the end. A packet the
  // decoder refuses is skipped, as players do; the end of the input or a
  // failure to read it ends the stream.
  int nextFrame() noexcept {
    offset_ = 0;
    for (;;) {
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == 0) {
        if (frame_->nb_samples <= 0) {
          continue;
        }
        if (channels() != 0 &&
            (static_cast<std::uint32_t>(frame_->ch_layout.nb_channels) != channels() ||
             static_cast<std::uint32_t>(frame_->sample_rate) != sampleRate())) {
          return AVERROR_INVALIDDATA;  // a layout change part-way cannot be measured
        }
        return 0;
      }
      if (received != AVERROR(EAGAIN)) {
        return received;
      }
      if (flushed_) {
        return AVERROR_EOF;
      }
      const int demuxed = av_read_frame(format_.get(), packet_.get());
      if (demuxed == AVERROR_EOF) {
        flushed_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (demuxed < 0) {
        return demuxed;
      }
      if (packet_->stream_index == streamIndex_) {
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        if (sent == AVERROR(ENOMEM)) {
          av_packet_unref(packet_.get());
          return sent;
        }
      }
      av_packet_unref(packet_.get());
    }
  }

  FormatHandle format_;
  CodecHandle codec_;
  int streamIndex_;
  std::optional<std::uint64_t> statedFrames_;
  std::uint64_t skipLeft_;
  PacketHandle packet_;
  FrameHandle frame_;
  int offset_ = 0;  // frames of frame_ already given
  std::uint64_t given_ = 0;
  std::uint64_t lengthHint_ = 0;
  bool flushed_ = false;
};

MoreOpened open(const char* path, MoreContainer container) {
  MoreOpened opened;
  AVFormatContext* rawFormat = nullptr;
  int error = avformat_open_input(&rawFormat, path, demuxerFor(container), nullptr);
  if (error < 0) {
    opened.failure = failureOf(error);
    return opened;
  }
  FormatHandle format(rawFormat);
  // Raw AAC has no header: its stream's format is known only from the frames.
  if (container == MoreContainer::Adts) {
    error = avformat_find_stream_info(format.get(), nullptr);
    if (error < 0) {
      opened.failure = failureOf(error);
      return opened;
    }
  }
  const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (streamIndex < 0) {
    opened.failure = OpenFailure::NotAudio;  // a video without sound, say
    return opened;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    format->streams[i]->discard =
        static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  const AVStream& stream = *format->streams[streamIndex];
  const AVCodecParameters& parameters = *stream.codecpar;
  opened.codec = audioCodecOf(parameters.codec_id);
  opened.codecName = nameOfCodec(parameters);
  const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
  if (decoder == nullptr) {
    opened.failure = OpenFailure::UnsupportedCodec;
    return opened;
  }
  CodecHandle codec(avcodec_alloc_context3(decoder));
  if (!codec) {
    opened.failure = OpenFailure::OutOfMemory;
    return opened;
  }
  // The stream's time base lets the decoder skip the delay the container states.
  codec->pkt_timebase = stream.time_base;
  if ((error = avcodec_parameters_to_context(codec.get(), &parameters)) < 0 ||
      (error = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
    opened.failure = failureOf(error);
    return opened;
  }
  const StatedTrim trim = statedTrim(path, container, *format, stream);
  auto reader =
      std::make_unique<FfmpegReader>(std::move(format), std::move(codec), streamIndex, trim);
  if ((error = reader->start()) < 0) {
    opened.failure = failureOf(error);
    return opened;
  }
  opened.reader = std::move(reader);
  return opened;
}

}  // namespace

MoreOpened openFfmpegReader(const char* path, MoreContainer container) noexcept {
  quietFfmpegLog();
  try {
    return open(path, container);
  } catch (const std::bad_alloc&) {
    MoreOpened failed;
    failed.failure = OpenFailure::OutOfMemory;
    return failed;
  }
}

}  // namespace tonalyx
