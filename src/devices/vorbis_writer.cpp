/*
 * Takes samples through libvorbis's analysis and bitrate stages into packets, through libogg into
 * pages, and through out_ into the file. Open prepares the library states and sends the headers,
 * Write feeds slices to Encode, and Finish marks the end, drains what is left and frees the
 * states. An encoding or writing error stays in error_, stops further encoding and is returned
 * again by later calls. open_ tells whether the library states exist and must be freed.
 */
#include "devices/vorbis_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/staged_file.h"

namespace {

// Pages are written once this much has gathered: a few system calls a
// minute of audio.
constexpr std::size_t WriteBytes = 1 << 16;

}  // namespace

VorbisWriter::~VorbisWriter() {
  Clear();
}

// Frees in the reverse order of set-up, since the block refers to dsp_ and dsp_ to info_. error_
// is kept, so that Finish can still return it afterwards.
void VorbisWriter::Clear() {
  if (open_) {
    ogg_stream_clear(&stream_);
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  open_ = false;
  file_ = nullptr;
  out_.clear();
}

std::string VorbisWriter::Open(StagedFile& file, int sampleRate, float quality) {
  // A stream still open is dropped without its end being written.
  Clear();
  error_.clear();
  vorbis_info_init(&info_);
  if (const int e = vorbis_encode_init_vbr(&info_, 1, sampleRate, quality); e != 0) {
    // open_ is still false, so Clear would not free info_.
    vorbis_info_clear(&info_);
    return "cannot write \"" + file.Target() + "\": the Vorbis encoder takes no " +
           std::to_string(sampleRate) + " Hz stream (error " + std::to_string(e) + ")";
  }
  vorbis_comment_init(&comment_);
  vorbis_comment_add_tag(&comment_, "ENCODER", "Tavok");
  vorbis_analysis_init(&dsp_, &info_);
  vorbis_block_init(&dsp_, &block_);
  // A serial number of its own, so that files joined end to end make a
  // valid chained stream.
  ogg_stream_init(&stream_, static_cast<int>(std::random_device{}() & 0x7FFFFFFF));
  open_ = true;
  file_ = &file;
  // Put adds a page to at most 65535 waiting bytes, and an Ogg page has at most 65307, so 131072
  // bytes hold both without growing.
  out_.reserve(2 * WriteBytes);

  // The three headers; the audio starts on a page of its own.
  ogg_packet id, comments, codebooks;
  vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &codebooks);
  ogg_stream_packetin(&stream_, &id);
  ogg_stream_packetin(&stream_, &comments);
  ogg_stream_packetin(&stream_, &codebooks);
  ogg_page page;
  while (error_.empty() && ogg_stream_flush(&stream_, &page) != 0) error_ = Put(page);
  // Sends the headers to the file now, so a write error shows in Open rather than with the first
  // samples.
  if (error_.empty()) error_ = WriteOut();
  return error_;
}

std::string VorbisWriter::Write(const float* samples, std::size_t frames) {
  if (!open_) return error_;
  while (error_.empty() && frames > 0) {
    // 2500 frames go in as 1024, 1024 and 452. n is never 0 here, which matters because
    // vorbis_analysis_wrote takes 0 as the end of the stream.
    const std::size_t n = std::min(frames, SliceFrames);
    float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(n));
    std::memcpy(buffer[0], samples, n * sizeof *samples);
    vorbis_analysis_wrote(&dsp_, static_cast<int>(n));
    error_ = Encode(false);
    samples += n;
    frames -= n;
  }
  return error_;
}

std::string VorbisWriter::Finish() {
  if (open_ && error_.empty()) {
    vorbis_analysis_wrote(&dsp_, 0);  // the end of the stream
    error_ = Encode(true);
  }
  Clear();
  return error_;
}

// A block need not complete a packet, nor a packet a page: what is unfinished stays in the library
// states for the next call.
std::string VorbisWriter::Encode(bool flush) {
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    int e = vorbis_analysis(&block_, nullptr);
    if (e == 0) e = vorbis_bitrate_addblock(&block_);
    while (e == 0 && vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
      ogg_stream_packetin(&stream_, &packet);
      while (ogg_stream_pageout(&stream_, &page) != 0) {
        if (std::string put = Put(page); !put.empty()) return put;
      }
    }
    if (e != 0) {
      return "cannot write \"" + file_->Target() + "\": the Vorbis encoder failed (error " +
             std::to_string(e) + ")";
    }
  }
  if (flush) {
    // Unlike ogg_stream_pageout, the flush gives out a page however little it holds; WriteOut then
    // empties out_ below its threshold too.
    while (ogg_stream_flush(&stream_, &page) != 0) {
      if (std::string put = Put(page); !put.empty()) return put;
    }
    return WriteOut();
  }
  return "";
}

std::string VorbisWriter::Put(const ogg_page& page) {
  out_.append(reinterpret_cast<const char*>(page.header),
              static_cast<std::size_t>(page.header_len));
  out_.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  return out_.size() >= WriteBytes ? WriteOut() : "";
}

// The pages are dropped even when the write fails; the error returned then stops the encoding.
std::string VorbisWriter::WriteOut() {
  std::string e = file_->Write(out_);
  out_.clear();
  return e;
}
