/*
 * Drives two request streams from Poll, one frame at a time: a submission stream that posts the
 * outbox's waiting runs one by one, and a fetch of the watched day's board at most once a minute.
 * Each stream holds at most one ticket. Poll checks that ticket through the transport's take,
 * hands a finished response to Sending or Fetched, and only then may start the next request. The
 * status in Sending decides whether a run leaves the outbox, is refused or waits, and whether the
 * pass goes on; Fetched replaces the day's rows and top three.
 */
#include "online/client.h"

#include <nlohmann/json.hpp>

#include "online/outbox.h"
#include "replay/link.h"

namespace online {

namespace {

using nlohmann::json;

// The number of answers kept for Answers(); beyond it the oldest is dropped, while Answered()
// keeps counting.
constexpr std::size_t kMaxAnswers = 32;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Long text becomes its first 117 characters plus three dots, 120 in all.
  if (text.size() > 120) text = text.substr(0, 117) + "...";
  return text;
}

// The "error" of a refusal, else a line naming the status.
std::string ErrorLine(const http::Response& r) {
  // Parsed without exceptions: a body that is not JSON comes back discarded, fails is_object, and
  // the status line is used instead.
  const json body = json::parse(r.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string())
    return OneLine(body["error"].get<std::string>());
  return "the board answered " + std::to_string(r.status);
}

template <typename T>
T Field(const json& object, const char* name, T fallback) {
  // A missing field or one of the wrong type yields the fallback, so a partial answer still fills
  // the rest; for numbers only integers count, so 12.5 gives the fallback.
  if (!object.is_object() || !object.contains(name)) return fallback;
  const json& value = object[name];
  if constexpr (std::is_same_v<T, std::string>) {
    return value.is_string() ? value.get<std::string>() : fallback;
  } else {
    return value.is_number_integer() ? value.get<T>() : fallback;
  }
}

}  // namespace

std::string Ordinal(int n) {
  // The last two digits pick th for 11 to 13 (so 112 gives 112th); otherwise the last digit
  // decides, so 21 gives 21st and 23 gives 23rd.
  const int lastTwo = n % 100, last = n % 10;
  const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                       : last == 1                    ? "st"
                       : last == 2                    ? "nd"
                       : last == 3                    ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

Client::Client(std::string board, std::string keyHex, Transport transport)
    : keyHex_(std::move(keyHex)), transport_(std::move(transport)) {
  std::string why;
  const std::optional<http::Address> address = http::ParseAddress(board, &why);
  board_ = address ? address->Url("") : board;  // the game takes only addresses that parse
}

std::string Client::SubmissionBody(const std::string& name, const std::string& keyHex,
                                   const std::string& runBytes) {
  // Invalid UTF-8 in a name is sent replaced, never refused here: the board judges names.
  return json{{"name", name}, {"key", keyHex}, {"run", replay::LinkText(runBytes)}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

void Client::Poll(double now) {
  // The answer for the run in flight is handled before deciding to send the next, so at most one
  // submission is ever open.
  if (sending_) {
    if (auto r = transport_.take(*sending_)) {
      sending_.reset();
      Sending(*r, now);
    }
  }
  // A busy board's Retry-After holds sending back through notBefore_; a Kick alone does not
  // override it.
  if (!sending_ && wanted_ && now >= notBefore_) SendNext(now);

  if (fetching_) {
    if (auto r = transport_.take(*fetching_)) {
      fetching_.reset();
      Fetched(*r);
    }
  } else if (!day_.empty() && now - dayFetched_ >= 60.0) {
    dayFetched_ = now;
    http::Request request;
    request.url = board_ + "/api/boards/" + day_ + "?offset=0&limit=100";
    fetching_ = transport_.start(std::move(request));
  }
}

void Client::SendNext(double now) {
  if (name_.empty() || nameTaken_) return;  // the goal screen asks for a name first
  for (const std::string& file : outbox::Waiting()) {
    const auto bytes = outbox::Bytes(file);
    // An unreadable file is refused and skipped so it cannot hold back the runs after it.
    if (!bytes) {
      outbox::Refused(file, file + " cannot be read");
      continue;
    }
    http::Request request;
    request.method = "POST";
    request.url = board_ + "/api/runs";
    request.body = SubmissionBody(name_, keyHex_, *bytes);
    // Only the first readable waiting run is sent; the rest wait for its answer.
    sending_ = transport_.start(std::move(request));
    sendingFile_ = file;
    return;
  }
  wanted_ = false;  // nothing left waiting
  (void)now;
}

void Client::Sending(const http::Response& r, double now) {
  Answer answer;
  answer.file = sendingFile_;
  answer.status = r.status;
  if (r.status == 200 || r.status == 201) {
    const json body = json::parse(r.body, nullptr, false);
    answer.board = Field<std::string>(body, "board", "");
    answer.time = Field<std::int32_t>(body, "time", 0);
    answer.best = Field<std::int32_t>(body, "best", -1);
    answer.rank = Field<int>(body, "rank", 0);
    answer.of = Field<int>(body, "of", 0);
    outbox::Sent(sendingFile_);
    if (answer.board == day_ && answer.rank > 0) dayFetched_ = -1e9;  // show the new place soon
  } else if (r.status == 409) {
    // The run stays in the outbox and the pass stops; SendNext also returns early until
    // ClearNameTaken and another Kick.
    nameTaken_ = true;
    answer.line = ErrorLine(r);
    wanted_ = false;
  } else if (r.status == 429 || r.status == 503) {
    // Status 0 marks the run as still waiting, and wanted_ stays set, so sending resumes once
    // notBefore_ passes: a Retry-After of 900 waits 600 seconds, and none or 0 waits 30.
    answer.status = 0;
    answer.line = ErrorLine(r);
    notBefore_ = now + (r.retryAfter > 0 ? std::min(r.retryAfter, 600) : 30);
  } else if (r.status >= 400 && r.status < 500) {
    // Any other 4xx is final: the run is turned into a refusal marker, and the pass goes on with
    // the next run.
    answer.line = ErrorLine(r);
    outbox::Refused(sendingFile_, answer.line);
  } else {
    // No answer, or one that is not the board's (a proxy's 502, a redirect): it waits for
    // the next start or race.
    answer.status = 0;
    answer.line = r.status == 0 ? OneLine(r.failure) : "the board answered " + std::to_string(r.status);
    wanted_ = false;
  }
  answers_.push_back(std::move(answer));
  ++answered_;
  if (answers_.size() > kMaxAnswers) answers_.erase(answers_.begin());
}

void Client::Fetched(const http::Response& r) {
  if (r.status != 200) return;  // kept as it was; tried again in a minute
  const json body = json::parse(r.body, nullptr, false);
  // An answer for a day no longer watched is ignored, since WatchDay may have changed day_ while
  // the fetch was in flight.
  if (!body.is_object() || Field<std::string>(body, "board", "") != day_) return;
  dayOf_ = Field<int>(body, "of", 0);
  dayRows_.clear();
  if (body.contains("entries") && body["entries"].is_array()) {
    for (const json& e : body["entries"]) {
      // At most 100 rows are kept, and rows without a positive rank are skipped.
      if (dayRows_.size() >= 100) break;
      Entry entry{Field<int>(e, "rank", 0), OneLine(Field<std::string>(e, "name", "")),
                  Field<std::int32_t>(e, "time", 0)};
      if (entry.rank > 0) dayRows_.push_back(std::move(entry));
    }
  }
  // top_ is the first three kept rows in the order the board sent them, or fewer when fewer came.
  top_.assign(dayRows_.begin(), dayRows_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, dayRows_.size())));
}

int Client::DayRank() const {
  // Matches by name alone and returns the first row bearing the player's name; 0 when the name is
  // empty or not among the kept rows.
  for (const Entry& e : dayRows_)
    if (!name_.empty() && e.name == name_) return e.rank;
  return 0;
}

}  // namespace online
