#pragma once
// The spotter service rows of the backend API, kept per account: the account type and standing
// (4242 a certified spotter who relays for an organisation, 4343 one whose certification lapsed,
// 4444 a certified spotter whose profile is not complete yet; all settable), filings that are idempotent by submission key, photo uploads kept with their
// SHA-256, the live position, the inbox in pages, own reports and the conversations forecasters
// open on them, the profile with its picture (served on the photo origin), callsign checks, and made-up counties, directory
// and roster. Filed reports and live positions join the public map reads. Tests can make the next
// answers throttled, missing or blocked, or have a filing stored and its answer lost.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "tools/devserver/spotter_profiles.h"

namespace hv::devserver {

class SpotterService {
 public:
  // `dataDir` holds the CAP feed the county search reads (the source tree's data when empty).
  SpotterService(Origin& api, Origin& control, Origin& photos, AccountState& accounts, tk::Clock& clock,
                 const std::string& dataDir = {});

  struct Spotter {
    nlohmann::json accountType;
    nlohmann::json standing;
    nlohmann::json certificate;
  };
  void setSpotter(int account, Spotter s) { spotters_[account] = std::move(s); }
  Spotter& spotter(int account);

  struct Photo {
    std::string ref;
    std::vector<std::string> parts;  // names in order
    std::map<std::string, std::string> fields;
    std::string sha256;
    std::size_t size = 0;
  };
  // How each submission key was answered: the stored record and how often it was filed.
  int filings(const std::string& key) const;
  const std::map<std::string, nlohmann::json>& reports() const { return reports_; }
  // The body a report was filed with, by its reference; none for an unknown one.
  const nlohmann::json* filedBody(const std::string& ref) const {
    const auto it = filedBodies_.find(ref);
    return it == filedBodies_.end() ? nullptr : &it->second;
  }
  const std::vector<Photo>& photos() const { return photos_; }
  // Photo uploads that were read, each a photo kept or, sent again to the same report with the
  // same bytes and fields, answered with the one kept.
  int photoUploads() const { return photoUploads_; }
  struct Position {
    double lat = 0, lon = 0;
    tk::TimePoint at{};
  };
  const std::map<int, Position>& positions() const { return positions_; }
  int positionPosts() const { return positionPosts_; }
  int positionDeletes() const { return positionDeletes_; }

  // The next filings are stored, then their answer is lost this way.
  enum class Loss { hang, close, serverError };
  void loseFilingAnswers(Loss how, int count = 1) { loss_ = {how, count}; }
  void throttlePositions(long long retryAfterSeconds, int count = 1) { throttle_ = {retryAfterSeconds, count}; }
  void setInboxAvailable(bool on) { inbox_ = on; }
  void blockPhotos(int count = 1) { blockPhotos_ = count; }
  // The next filing whose notes hold `words` is refused for them with the problem `code`, as the
  // real service may refuse what the application's own check lets through.
  void refuseNotesOnce(std::string words, std::string code) { notesRefusal_ = {std::move(words), std::move(code)}; }
  // The next filing's record carries these fields, one set per filing in order: restricted with
  // its reason and label, content flags, the wording review with what it kept and took out.
  // False (and nothing kept) for a field a filed record does not have.
  bool answerNextFiling(nlohmann::json fields);
  // Answers every held filing (each now lost to its client).
  void releaseHeld();

  // POST /spotter/reports (the public reads own the path's GET).
  void file(const Request& r);
  // Filed public reports of the last `hours` and live positions, in the public map rows' shape.
  nlohmann::json publicReports(double hours) const;
  nlohmann::json publicPositions() const;

  // A forecaster asks a question on a filed report (opening its conversation); the question's id.
  std::optional<std::int64_t> askOnReport(const std::string& ref, const std::string& question);
  const nlohmann::json* threadOf(const std::string& ref) const;
  int flags() const { return flags_; }
  SpotterProfiles& profileStates() { return *profileStates_; }

  // Hooks for forecasters' doings (spotter_forecaster.h): what they changed of a filed report,
  // laid over its own record; its conversation, opened when missing (null for an unknown report);
  // the inbox's page size, and how many of a page's last items the next page shows again.
  bool isFiled(const std::string& ref) const { return byRef_.count(ref) > 0; }
  nlohmann::json& forecasterView(const std::string& ref) { return forecaster_[ref]; }
  nlohmann::json* openThread(const std::string& ref);
  std::int64_t nextMessageId() { return nextMessage_++; }
  void setInboxPaging(int size, int repeat = 0) { inboxPage_ = size, inboxRepeat_ = repeat; }

 private:
  void accountType(const Request& r);
  void me(const Request& r);
  void photo(const Request& r);
  void position(const Request& r);
  void inbox(const Request& r);
  void profile(const Request& r);
  void profilePhoto(const Request& r);
  void ownReport(const Request& r, const std::string& ref, const std::string& rest);
  void threadCall(const Request& r, int account, const std::string& ref, const std::string& action);
  void flag(const Request& r);
  void callsign(const Request& r);
  nlohmann::json& profileOf(int account);
  nlohmann::json ownReportJson(const std::string& ref) const;
  nlohmann::json counties() const;

  AccountState& accounts_;
  tk::Clock& clock_;
  std::map<int, Spotter> spotters_;
  std::map<std::string, nlohmann::json> reports_;  // by submission key
  std::map<std::string, std::pair<std::string, int>> byRef_;  // ref to key and account
  std::map<std::string, nlohmann::json> filedBodies_;         // by ref: the filing as sent
  std::map<std::string, std::string> status_;                 // by ref, once not "published"
  std::map<std::string, nlohmann::json> threads_;             // by ref
  std::map<std::string, nlohmann::json> forecaster_;          // by ref
  int inboxPage_ = 20, inboxRepeat_ = 0;
  std::map<int, nlohmann::json> profiles_;
  Origin& photo_;
  // Uploaded profile pictures by their path on the photo origin: content type and bytes.
  std::map<std::string, std::pair<std::string, std::string>> profilePictures_;
  std::int64_t nextMessage_ = 1;
  int flags_ = 0;
  std::map<std::string, int> filings_;
  std::vector<Photo> photos_;
  int photoUploads_ = 0;
  std::map<int, Position> positions_;
  int positionPosts_ = 0, positionDeletes_ = 0;
  std::optional<std::pair<Loss, int>> loss_;
  std::optional<std::pair<long long, int>> throttle_;
  bool inbox_ = true;
  int blockPhotos_ = 0;
  std::optional<std::pair<std::string, std::string>> notesRefusal_;
  std::vector<nlohmann::json> filingVariants_;
  int nextRef_ = 1;
  std::vector<std::shared_ptr<Later>> held_;
  std::unique_ptr<SpotterProfiles> profileStates_;
};

}  // namespace hv::devserver
