/*
 * Plays one sound file in a loop with GStreamer for the alert player. playLoop, holding the mutex,
 * stops any current loop, builds a playbin for the file with an optional sink description, sets it
 * playing and starts a follower thread on its bus. On each end of stream the follower seeks back
 * to zero and counts a restart. An error marks the loop failed, and an application message named
 * stopMessage ends it. stopLocked posts that message, joins the follower, then sets the pipeline
 * to NULL and releases it. The C entry points drive one shared player.
 */
#include "host/sound_player.h"

#include <gst/gst.h>

#include <atomic>
#include <thread>

namespace qv {

namespace {

// playbin's GstPlayFlags: audio only (no video or subtitle sinks), volume in software.
constexpr guint playAudio = 1u << 1;
constexpr guint playSoftVolume = 1u << 4;

constexpr const char* stopMessage = "quivvel-stop-loop";

bool gstReady() {
  // Runs once, on first use; a failed init is remembered, and every later playLoop then returns
  // without sound.
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr) == TRUE;
  return ready;
}

}  // namespace

// One playing pipeline and the thread that follows its bus: it seeks back to the start
// at every end of stream, and returns on an error or when asked to stop.
struct loopingSoundPlayer::loop {
  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
  std::string path;
  // Atomic because the follower writes these while other threads read them through the
  // mutex-guarded getters.
  std::atomic<uint64_t> restarts{0};
  std::atomic<bool> failed{false};
  std::thread follower;

  void follow() {
    const auto wanted =
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION);
    for (;;) {
      // Blocks with no time-out for only the three wanted types; a null message ends the follower.
      GstMessage* msg = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, wanted);
      if (!msg) return;
      const GstMessageType type = GST_MESSAGE_TYPE(msg);
      bool done = false;
      if (type == GST_MESSAGE_EOS) {
        // A flushing seek to 0 restarts playback; KEY_UNIT lets it land on a nearby key unit.
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
        if (gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, 0)) {
          restarts.fetch_add(1);
        } else {
          failed = true;
          done = true;
        }
      } else if (type == GST_MESSAGE_ERROR) {
        failed = true;
        done = true;
      } else {
        // Application messages with any other name are skipped.
        done = gst_message_has_name(msg, stopMessage);
      }
      gst_message_unref(msg);
      if (done) return;
    }
  }
};

loopingSoundPlayer::loopingSoundPlayer(std::string audioSink) : sink_(std::move(audioSink)) {}

loopingSoundPlayer::~loopingSoundPlayer() { stop(); }

void loopingSoundPlayer::setAudioSink(std::string audioSink) {
  MutexLock lock(mu_);
  sink_ = std::move(audioSink);
}

void loopingSoundPlayer::stop() {
  MutexLock lock(mu_);
  stopLocked();
}

void loopingSoundPlayer::stopLocked() {
  if (!current_) return;
  // The follower returns only on a message, so without this post the join would wait forever on a
  // healthy loop; if the follower has already ended on an error, the post is harmless.
  gst_bus_post(current_->bus, gst_message_new_application(nullptr, gst_structure_new_empty(stopMessage)));
  current_->follower.join();
  // The pipeline is taken to NULL only after the follower is gone, so no seek runs during
  // teardown.
  gst_element_set_state(current_->pipeline, GST_STATE_NULL);
  gst_object_unref(current_->bus);
  gst_object_unref(current_->pipeline);
  current_.reset();
}

void loopingSoundPlayer::playLoop(const std::string& path, const StopSignal* unlessClosed) {
  MutexLock lock(mu_);
  stopLocked();
  // Checked after stopping, so a closed signal still silences the old loop.
  if (unlessClosed && unlessClosed->closed()) return;
  if (!gstReady()) return;

  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  if (!pipeline) return;
  // Sinks the floating reference so the player holds the one that the unrefs release.
  gst_object_ref_sink(pipeline);
  GError* err = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &err);
  if (!uri) {
    g_clear_error(&err);
    gst_object_unref(pipeline);
    return;
  }
  // The flags combine to 2 | 16 = 18.
  g_object_set(pipeline, "uri", uri, "flags", playAudio | playSoftVolume, nullptr);
  g_free(uri);
  if (!sink_.empty()) {
    // TRUE ghosts the unlinked pads so the parsed description acts as one sink element; a
    // description that will not parse means nothing plays, not the default sink.
    GstElement* sink = gst_parse_bin_from_description(sink_.c_str(), TRUE, &err);
    if (!sink) {
      g_clear_error(&err);
      gst_object_unref(pipeline);
      return;
    }
    g_object_set(pipeline, "audio-sink", sink, nullptr);
  }
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return;
  }
  auto l = std::make_unique<loop>();
  l->pipeline = pipeline;
  l->bus = gst_element_get_bus(pipeline);
  l->path = path;
  // The thread gets the raw pointer; current_ keeps the loop alive until stopLocked has joined the
  // thread.
  l->follower = std::thread([p = l.get()] { p->follow(); });
  current_ = std::move(l);
}

std::string loopingSoundPlayer::playing() const {
  MutexLock lock(mu_);
  // A failed loop reports an empty path, the same as no loop.
  if (!current_ || current_->failed) return {};
  return current_->path;
}

uint64_t loopingSoundPlayer::restarts() const {
  MutexLock lock(mu_);
  return current_ ? current_->restarts.load() : 0;
}

loopingSoundPlayer& alertSoundPlayer() {
  // Never destroyed: a loop may still play while the process exits.
  static auto* player = new loopingSoundPlayer();
  return *player;
}

}  // namespace qv

// A null path is ignored; otherwise any loop already playing is replaced.
extern "C" void nssound_play_loop(const char* path) {
  if (path) qv::alertSoundPlayer().playLoop(path);
}

extern "C" void nssound_stop(void) { qv::alertSoundPlayer().stop(); }
