#pragma once
// The Level II data host: the recorded chunk sets and archive volumes of the data folder replayed
// as live feeds, volume after volume, each volume retimed to the devserver's clock.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "tools/devserver/level2_volumes.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv::devserver {

// "Ddd, DD Mon YYYY HH:MM:SS GMT", whatever the process locale.
std::string httpDate(tk::TimePoint t);

class Level2Replay {
 public:
  // Serves /nexrad/ on `origin`. Nothing is read before start(), so a devserver that is not
  // asked for Level II spends nothing on it.
  Level2Replay(Origin& origin, AccountState& accounts, tk::Clock& clock, std::string dataDir);
  ~Level2Replay();
  Level2Replay(const Level2Replay&) = delete;
  Level2Replay& operator=(const Level2Replay&) = delete;

  // Reads `dataDir`/level2 off the main context and starts the replay on the clock as it then
  // stands; once only. A request on the origin and releaseNext() start it too.
  void start();

  // Each chunk once it is both due and retimed, in order per site.
  tk::NotifierOf<const ReleasedChunk&>& released() { return released_; }
  // The last three volumes of the site (oldest first), the one under way last.
  std::vector<KeptVolume> kept(const std::string& site) const;
  // The replayed sites, sorted; empty until started and read.
  std::vector<std::string> sites() const;
  // The data folder has been read and the replay started.
  bool ready() const { return ready_; }
  // Chunks handed to the pool to be retimed and not yet back.
  int retiming() const { return retiming_; }
  tk::Notifier& readied() { return readied_; }
  // Releases the site's next chunk now; false for a site that is not replayed (or not yet).
  bool releaseNext(const std::string& site);

  // The recorded data, read off the main context.
  struct Raw;
  struct Source;

 private:
  struct Live {
    std::string name;
    char kind = 'I';
    int seq = 0;
    std::shared_ptr<const std::string> original;
    tk::TimePoint due{};
    bool released = false, submitted = false, noticed = false;
    bool history = false;  // out before the replay began
    tk::TimePoint releasedAt{};
    std::shared_ptr<const std::string> bytes;  // retimed; null until made
  };
  struct Volume {
    std::uint64_t id = 0;
    int number = 0;
    tk::TimePoint start{};
    std::shared_ptr<const Source> source;
    std::vector<Live> chunks;
  };
  struct Site {
    std::vector<std::shared_ptr<const Source>> sources;  // in name order
    std::size_t nextSource = 0;
    int nextNumber = 1;
    std::deque<Volume> volumes;
    tk::Timer timer;
  };

  void inspectAll(std::vector<Raw> read);
  void play(std::vector<std::shared_ptr<const Source>> sources);
  void beginVolume(const std::string& id, Site& site, tk::TimePoint start);
  void release(const std::string& id, Site& site, Volume& volume, Live& chunk);
  void releaseDue(const std::string& id, bool thenSettle = true);
  void settle(const std::string& id);
  void retimeKept();
  void retimed(const std::string& id, std::uint64_t volume, int seq, std::shared_ptr<const std::string> bytes);
  // Tells the listeners of what is both released and retimed.
  void announce(const std::string& id);
  // Answers the requests that waited for a retime or for the data folder.
  void settleWaiting();
  ReleasedChunk describe(const std::string& id, const Volume& volume, const Live& chunk) const;
  void serve(const Request& r);

  Origin& origin_;
  AccountState& accounts_;
  tk::Clock& clock_;
  std::string dataDir_;
  tk::CancelToken cancel_;
  bool started_ = false, ready_ = false;
  std::map<std::string, Site> sites_;
  std::uint64_t nextVolumeId_ = 1;
  int retiming_ = 0;
  std::vector<std::function<bool()>> waiting_;
  tk::NotifierOf<const ReleasedChunk&> released_;
  tk::Notifier readied_;
};

}  // namespace hv::devserver
