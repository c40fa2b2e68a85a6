// A video's first frame and its duration, decoded by libavformat/libavcodec from a file's
// bytes read through a custom I/O context (never a path to the device): the preview's
// still and the thumbnail of a clip. A cut clip gives what it can: its first frame when the
// index and the first frame's data are there, its duration when the container tells it.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "app/screens/file_byte_source.h"
#include "filetree/file_node.h"

namespace velmora {

struct VideoStill {
  // Null when no frame could be decoded.
  QImage frame;
  // Milliseconds, when the container or its video stream tells the length.
  std::optional<int64_t> durationMs;
  bool Ok() const { return !frame.isNull(); }
};

// Decodes the first video frame of the bytes in `source`. With a valid `box` the frame is
// scaled to fit it (aspect kept, never enlarged). Reads only what the demuxer asks for.
VideoStill DecodeVideoStill(IFileByteSource* source, QSize box = QSize());

// Whether `name` is a video by its extension (the containers the decoder opens).
bool IsVideoName(const QString& name);

// A duration as hours, minutes and seconds: 0:00:05, 1:02:03.
QString DurationText(int64_t milliseconds);

// The line under a still: "Duration: 0:00:03" (empty when the length is not known), or
// "File preview fail." when no frame could be decoded.
QString VideoStillText(const VideoStill& still);

// Decodes a scanned file's still on a thread of its own; `done` comes on the thread the job
// lives on. The node's bytes are read along its runs; a file that cannot be read that way is
// not copied here (the caller's preview copy does). `device` and `node` must outlive the
// job; the destructor waits for the decoder.
class VideoStillJob : public QObject {
  Q_OBJECT
 public:
  VideoStillJob(IStorageDev* device, CFileNode* node, QSize box = QSize(), QObject* parent = nullptr);
  ~VideoStillJob() override;
  VideoStillJob(const VideoStillJob&) = delete;
  VideoStillJob& operator=(const VideoStillJob&) = delete;

  void Start();
  // Valid once `done` came.
  const VideoStill& Result() const { return result_; }

 signals:
  void done();
  // From the decoder's thread, once the result is written.
  void decoded();

 private:
  IStorageDev* device_;
  CFileNode* node_;
  QSize box_;
  VideoStill result_;
  std::thread worker_;
};

}  // namespace velmora
