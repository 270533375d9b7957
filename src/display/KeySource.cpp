/*
 * Supplies the key for each poll from a press queue, from redirected input or from a script timed
 * by poll number. Queue and script share one set of poll rules, while redirected input turns each
 * byte into a key. The script also watches page selects and copies to find where the playback
 * begins, since some of its keys are timed from there.
 */
#include "display/KeySource.h"

#include <algorithm>
#include <cerrno>

namespace whorls {

namespace {

// The poll's rules over any queue of presses.
template <typename Next>
KeyTake takeUnderPollRules(Next next) {
  // A Ctrl-Break is dropped and the same poll looks further; an unlisted key uses up the poll and
  // reads like an empty queue.
  while (const std::optional<KeyPress> press = next()) {
    switch (press->kind) {
      case KeyPress::Kind::Key:
        return KeyTake::of(press->key);
      case KeyPress::Kind::Unlisted:
        return KeyTake::of(KeyString());
      case KeyPress::Kind::CtrlBreak:
        continue;
    }
  }
  return KeyTake::of(KeyString());
}

}  // namespace

KeyTake QueuedKeys::take(long) {
  return takeUnderPollRules([this] { return queue_.take(); });
}

KeyTake RedirectedInput::take(long) {
  for (;;) {
    if (platform_.awaitInput(input_) == UserRequest::End) return KeyTake::end();
    const sys::ByteRead got = input_.readByte();
    switch (got.kind) {
      case sys::ByteRead::Kind::Byte:
        return KeyTake::of(KeyString::character(got.byte));
      case sys::ByteRead::Kind::End:
        return KeyTake::inputEnd();
      case sys::ByteRead::Kind::Again:
        // No byte yet: wait again, so a poll returns only with a byte, an end or a failure.
        continue;
      case sys::ByteRead::Kind::Failed:
        return KeyTake::inputFailed(got.error);
    }
  }
}

ScriptedKeys::ScriptedKeys(std::vector<ScriptedKey> script) {
  for (const ScriptedKey& key : script)
    (key.from == ScriptedKey::From::Start ? fromStart_ : fromPlayback_).push_back(key);
  const auto byPoll = [](const ScriptedKey& a, const ScriptedKey& b) { return a.poll < b.poll; };
  // Stable, so presses due at the same poll keep their script order.
  std::stable_sort(fromStart_.begin(), fromStart_.end(), byPoll);
  std::stable_sort(fromPlayback_.begin(), fromPlayback_.end(), byPoll);
  waiting_.reserve(script.size());
}

void ScriptedKeys::admitDue(long pollNumber) {
  while (nextFromStart_ < fromStart_.size() && fromStart_[nextFromStart_].poll <= pollNumber)
    waiting_.push_back(fromStart_[nextFromStart_++].press);
  // 0 means the playback has not begun, so its keys stay back.
  if (playbackStart_ == 0) return;
  while (nextFromPlayback_ < fromPlayback_.size() &&
         playbackStart_ + fromPlayback_[nextFromPlayback_].poll <= pollNumber) {
    waiting_.push_back(fromPlayback_[nextFromPlayback_++].press);
  }
}

KeyTake ScriptedKeys::take(long pollNumber) {
  lastPoll_ = pollNumber;
  selectedSinceLastPoll_ = false;
  admitDue(pollNumber);
  return takeUnderPollRules([this]() -> std::optional<KeyPress> {
    if (nextWaiting_ == waiting_.size()) return std::nullopt;
    return waiting_[nextWaiting_++];
  });
}

void ScriptedKeys::add(const ScriptedKey& key) {
  std::vector<ScriptedKey>& list =
      key.from == ScriptedKey::From::Start ? fromStart_ : fromPlayback_;
  std::size_t& next = key.from == ScriptedKey::From::Start ? nextFromStart_ : nextFromPlayback_;
  // Searching from the first unadmitted entry leaves admitted ones in place; a key whose poll has
  // passed is admitted at the next poll.
  const auto at =
      std::upper_bound(list.begin() + static_cast<std::ptrdiff_t>(next), list.end(), key,
                       [](const ScriptedKey& a, const ScriptedKey& b) { return a.poll < b.poll; });
  list.insert(at, key);
}

void ScriptedKeys::onSelect(int, int) {
  selectedSinceLastPoll_ = true;
}

// If the last drawing poll was 3061, playback polls count from 3062, where a key scripted for poll
// 0 falls due.
void ScriptedKeys::onCopy(int, int) {
  // Every frame advance of the drawing selects its page before it copies it; the playback only
  // copies.
  if (!selectedSinceLastPoll_ && playbackStart_ == 0) playbackStart_ = lastPoll_ + 1;
}

}  // namespace whorls
