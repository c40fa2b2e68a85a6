/*
 * Decodes one still picture and the length of a clip from a byte source through FFmpeg, and builds
 * the text shown with it. DecodeVideoStill wraps the source in a Reader, whose ReadPacket and Seek
 * callbacks serve the demuxer, then finds the video stream, lets FirstFrame feed the decoder and
 * hands the frame to ToImage. A failing step returns the still as filled so far, so a length can
 * come without a picture. VideoStillJob runs the same decoding on a thread of its own and reports
 * back through a queued signal.
 */
#include "app/screens/video_frame.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include "app/screens/file_preview.h"
#include "app/screens/ui_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace velmora {
namespace {

// The I/O context's buffer, and the packets read before giving up on a first frame (a
// clip whose first frames are damaged may still decode a later one).
constexpr int IO_BUFFER_BYTES = 64 * 1024;
// Packets of other streams count towards this limit too: the loop counts reads, not video packets.
constexpr int MAX_PACKETS = 600;

// The state both callbacks share. libavformat hands it back as `opaque`, so it must outlive the
// I/O context.
struct Reader {
  IFileByteSource* source = nullptr;
  uint64_t position = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* reader = static_cast<Reader*>(opaque);
  if (size <= 0) return 0;
  const int64_t got = reader->source->ReadAt(reader->position, buffer, static_cast<size_t>(size));
  if (got < 0) return AVERROR(EIO);
  // libavformat expects the end of the data as AVERROR_EOF, not as a count of zero.
  if (got == 0) return AVERROR_EOF;
  reader->position += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<Reader*>(opaque);
  const auto size = static_cast<int64_t>(reader->source->Size());
  int64_t target = -1;
  // AVSEEK_FORCE is a flag mixed into `whence`, so it is masked off before the comparison.
  // AVSEEK_SIZE only asks for the size and leaves the position alone.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = static_cast<int64_t>(reader->position) + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      return -1;
  }
  // With a size of 1000, SEEK_END and -100 give 900, while -1200 gives -200 and is refused before
  // the position changes.
  if (target < 0) return -1;
  reader->position = static_cast<uint64_t>(target);
  return target;
}

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (io == nullptr) return;
    // libavformat may have replaced the buffer given to avio_alloc_context, so the context's
    // current one is freed; avio_context_free does not free it.
    av_freep(static_cast<void*>(&io->buffer));
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
  void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};

// The container's length comes first, in microseconds: 3500000 gives 3500 ms. Without it the
// stream's own length is rescaled from its time base: 90000 ticks of 1/30000 s give 3000 ms.
std::optional<int64_t> DurationOf(const AVFormatContext* format, const AVStream* stream) {
  if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) return format->duration / 1000;
  if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE && stream->time_base.den > 0)
    return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  return std::nullopt;
}

QImage ToImage(const AVFrame* frame, QSize box) {
  if (frame->width <= 0 || frame->height <= 0) return {};
  QSize size(frame->width, frame->height);
  if (box.isValid()) size = FitPicture(size, box);
  if (size.isEmpty()) return {};
  std::unique_ptr<SwsContext, ScaleDeleter> scale(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size.width(),
                     size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) return {};
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return {};
  // RGB32 is a packed format, so only the first plane is filled. The stride comes from the image
  // because that is how its rows are laid out in memory.
  std::array<uint8_t*, 4> planes{image.bits(), nullptr, nullptr, nullptr};
  std::array<int, 4> strides{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes.data(), strides.data()) <=
      0)
    return {};
  return image;
}

// Feeds packets of `streamIndex` to the decoder until a frame comes out or the packets end.
bool FirstFrame(AVFormatContext* format, AVCodecContext* codec, int streamIndex, AVFrame* frame) {
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!packet) return false;
  bool draining = false;
  for (int read = 0; read < MAX_PACKETS && !draining; ++read) {
    // The end of the file and a read error are handled alike: the null packet puts the decoder
    // into draining, so that frames it still holds back for reordering can come out.
    if (av_read_frame(format, packet.get()) < 0) {
      draining = true;
      avcodec_send_packet(codec, nullptr);
    } else {
      const bool ours = packet->stream_index == streamIndex;
      if (ours) avcodec_send_packet(codec, packet.get());
      av_packet_unref(packet.get());
      // A packet of another stream gave the decoder nothing new, so no frame is asked for.
      if (!ours) continue;
    }
    if (avcodec_receive_frame(codec, frame) == 0) return true;
  }
  return draining && avcodec_receive_frame(codec, frame) == 0;
}

}  // namespace

VideoStill DecodeVideoStill(IFileByteSource* source, QSize box) {
  // Library code prints nothing: a damaged clip is an expected input, not news for stderr.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  VideoStill still;
  if (source == nullptr || source->Size() == 0) return still;
  // The order of these locals matters: they are destroyed in reverse, so the format context closes
  // before `io`, and `io` goes before the reader its callbacks use.
  Reader reader{source, 0};
  auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_BYTES));
  if (buffer == nullptr) return still;
  std::unique_ptr<AVIOContext, IoDeleter> io(
      avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, &reader, &ReadPacket, nullptr, &Seek));
  if (!io) {
    // No context took the buffer over, so it is freed by hand here.
    av_free(buffer);
    return still;
  }
  AVFormatContext* opened = avformat_alloc_context();
  if (opened == nullptr) return still;
  opened->pb = io.get();
  // Marks `pb` as the caller's, so closing the format context leaves it for `io` to free.
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0) return still;
  std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return still;
  const AVCodec* decoder = nullptr;
  const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (streamIndex < 0 || decoder == nullptr) return still;
  const AVStream* stream = format->streams[streamIndex];
  still.durationMs = DurationOf(format.get(), stream);
  std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return still;
  // One thread: a still is one frame, and the thumbnails' worker is one thread too.
  codec->thread_count = 1;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return still;
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!frame || !FirstFrame(format.get(), codec.get(), streamIndex, frame.get())) return still;
  still.frame = ToImage(frame.get(), box);
  return still;
}

bool IsVideoName(const QString& name) {
  static const QStringList kExtensions = {
      QStringLiteral("mp4"), QStringLiteral("m4v"),  QStringLiteral("mov"), QStringLiteral("3gp"),
      QStringLiteral("3g2"), QStringLiteral("avi"),  QStringLiteral("mkv"), QStringLiteral("webm"),
      QStringLiteral("mts"), QStringLiteral("m2ts"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
      QStringLiteral("wmv"), QStringLiteral("asf"),  QStringLiteral("flv")};
  // Only the part after the last dot counts, in any case: "trip.old.MP4" is a video.
  return kExtensions.contains(QFileInfo(name).suffix().toLower());
}

// Hours are neither padded nor wrapped, and a negative length shows as 0:00:00. For 3723500: 3723
// seconds, so 1 hour, 62 % 60 = 2 minutes and 3 seconds, "1:02:03".
QString DurationText(int64_t milliseconds) {
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString VideoStillText(const VideoStill& still) {
  // A missing frame is reported even when the length is known.
  if (!still.Ok()) return QString::fromStdString(Text(UiText::PreviewFailed));
  if (!still.durationMs) return {};
  return QString::fromStdString(Text(UiText::VideoDuration)).arg(DurationText(*still.durationMs));
}

VideoStillJob::VideoStillJob(IStorageDev* device, CFileNode* node, QSize box, QObject* parent)
    : QObject(parent), device_(device), node_(node), box_(box) {
  connect(this, &VideoStillJob::decoded, this, &VideoStillJob::done, Qt::QueuedConnection);
}

// The worker uses the job's members and writes `result_`, so it must end before they are
// destroyed.
VideoStillJob::~VideoStillJob() {
  if (worker_.joinable()) worker_.join();
}

void VideoStillJob::Start() {
  // The thread stays joinable until the destructor joins it, so a job runs once: a second call
  // does nothing, even after `done`.
  if (worker_.joinable()) return;
  worker_ = std::thread([this] {
    std::unique_ptr<NodeByteSource> source = NodeByteSource::Open(device_, node_);
    result_ = source ? DecodeVideoStill(source.get(), box_) : VideoStill{};
    // Queued: `done` comes on the job's own thread; the event queue's lock orders the
    // write above before the reads there.
    emit decoded();
  });
}

}  // namespace velmora
