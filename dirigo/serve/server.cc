#include "dirigo/serve/server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "coord/event_cursor.h"
#include "dirigo/serve/access_token.h"
#include "dirigo/serve/change_watcher.h"
#include "dirigo/serve/connection_limits.h"
#include "dirigo/serve/event_feed.h"
#include "dirigo/serve/graph/graph_svg.h"
#include "dirigo/serve/reply.h"
#include "dirigo/serve/reply_cache.h"
#include "dirigo/serve/request_checks.h"
#include "dirigo/serve/request_target.h"
#include "dirigo/serve/routes.h"
#include "dirigo/store/recent_events.h"

namespace dirigo::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// How long accepting waits after a failure for want of descriptors.
constexpr auto kAcceptPause = 100ms;
constexpr auto kFeedInterval = 200ms;
// The longest sleep of the change watcher between two looks at the log.
constexpr auto kWatchInterval = 5000ms;
// How long a request waits for a lost database connection to come back
// before its page fails.
constexpr auto kReconnectWait = 2000ms;
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 4 * 1024;
constexpr size_t kStreamBacklog = 64;  // queued chunks before a slow stream is dropped
constexpr size_t kCachedReplies = 64;
constexpr auto kCachedReplyAge = 1s;

constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "object-src 'self'; frame-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// For a document the pages embed: no script at all, framed by this origin only.
constexpr char kEmbeddedContentSecurityPolicy[] =
    "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'self'";

// What every response carries.
template <class Fields>
void SetCommonHeaders(Fields& f) {
  f.set(http::field::server, "dirigo");
  f.set("Content-Security-Policy", kContentSecurityPolicy);
  f.set("X-Content-Type-Options", "nosniff");
  f.set("X-Frame-Options", "DENY");
  f.set("Referrer-Policy", "no-referrer");
  f.set("Cross-Origin-Resource-Policy", "same-origin");
  f.set(http::field::cache_control, "no-store");
}

struct Site {
  core::Db& db;
  GraphRenderer graph;
  AccessToken token;
  ServeOptions options;
  EventFeed feed;
  ReplyCache cache{kCachedReplies, kCachedReplyAge};
  // Shared with every connection's slot, which may outlive the site when
  // the server stops with handlers still queued.
  std::shared_ptr<ConnectionLimits> limits;
};

// A connection's place under the cap, given back when its session ends.
class Slot {
 public:
  explicit Slot(std::shared_ptr<ConnectionLimits> limits) : limits_(std::move(limits)), id_(limits_->NewId()) {}
  Slot(Slot&& o) noexcept : limits_(std::move(o.limits_)), id_(o.id_) {}
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    if (!limits_) return;
    limits_->Busy(id_);
    limits_->EndStream(id_);
    limits_->Release();
  }
  uint64_t id() const { return id_; }

 private:
  std::shared_ptr<ConnectionLimits> limits_;
  uint64_t id_;
};

// One open event stream: the response head, then chunks from the feed and a
// comment line now and then to keep proxies from closing it.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(beast::tcp_stream stream, Slot slot, Site& site)
      : stream_(std::move(stream)), slot_(std::move(slot)), site_(site), ping_(stream_.get_executor()) {}

  void Start(int64_t after, bool head_only) {
    stream_.expires_never();
    boost::system::error_code ignored;
    stream_.socket().set_option(asio::socket_base::keep_alive(true), ignored);
    std::weak_ptr<StreamSession> closer = shared_from_this();
    site_.limits->StartStream(slot_.id(), [closer] {
      if (auto self = closer.lock()) self->Close();
    });
    http::response<http::empty_body> res{http::status::ok, 11};
    SetCommonHeaders(res);
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::connection, "close");
    Queue(HeadText(res));
    if (head_only) {
      closing_ = true;
      return;
    }
    std::weak_ptr<StreamSession> weak = shared_from_this();
    sub_ = site_.feed.Subscribe(after, [weak](const std::string& chunk) {
      if (auto self = weak.lock()) self->Queue(chunk);
    });
    subscribed_ = true;
    WatchForClose();
    Ping();
  }

 private:
  static std::string HeadText(const http::response<http::empty_body>& res) {
    std::string out = "HTTP/1.1 200 OK\r\n";
    for (const auto& f : res) out += std::string(f.name_string()) + ": " + std::string(f.value()) + "\r\n";
    return out + "\r\n";
  }

  void Queue(const std::string& chunk) {
    if (closed_) return;
    if (queue_.size() >= kStreamBacklog) return Close();
    queue_.push_back(chunk);
    if (queue_.size() == 1) WriteNext();
  }

  void WriteNext() {
    auto self = shared_from_this();
    asio::async_write(stream_.socket(), asio::buffer(queue_.front()),
                      [self](const boost::system::error_code& ec, size_t) {
                        if (ec) return self->Close();
                        self->queue_.pop_front();
                        if (!self->queue_.empty()) return self->WriteNext();
                        if (self->closing_) self->Close();
                      });
  }

  // A read that ends when the client goes away (or the server shuts down).
  void WatchForClose() {
    auto self = shared_from_this();
    stream_.socket().async_read_some(asio::buffer(sink_), [self](const boost::system::error_code& ec, size_t) {
      if (ec) return self->Close();
      self->WatchForClose();
    });
  }

  void Ping() {
    auto self = shared_from_this();
    ping_.expires_after(site_.options.stream_ping);
    ping_.async_wait([self](const boost::system::error_code& ec) {
      if (ec || self->closed_) return;
      self->Queue(": ping\n\n");
      self->Ping();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    site_.limits->EndStream(slot_.id());
    if (subscribed_) site_.feed.Unsubscribe(sub_);
    ping_.cancel();
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  Slot slot_;
  Site& site_;
  asio::steady_timer ping_;
  std::deque<std::string> queue_;
  char sink_[512];
  uint64_t sub_ = 0;
  bool subscribed_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

// One connection: requests in turn (keep-alive), each answered in full,
// until the client closes, a read times out, or a request becomes a stream.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Slot slot, Site& site)
      : stream_(std::move(socket)), slot_(std::move(slot)), site_(site) {}

  // Waits for the next request: the first within the header timeout, a
  // later one within the idle timeout. Meanwhile the connection is idle,
  // the first to be closed when the server runs short.
  void Read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(served_ == 0 ? site_.options.header_timeout : site_.options.idle_timeout);
    std::weak_ptr<HttpSession> closer = shared_from_this();
    site_.limits->Idle(slot_.id(), [closer] {
      if (auto self = closer.lock()) self->Shutdown();
    });
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](const boost::system::error_code& ec, size_t) {
      self->site_.limits->Busy(self->slot_.id());
      self->served_++;
      if (ec == http::error::end_of_stream) return self->Shutdown();
      if (ec) {
        bool bad_request = ec.category() == http::make_error_code(http::error::end_of_stream).category();
        if (!bad_request) return self->Shutdown();
        return self->Send(TextReply(400, "bad request\n"), false, false);
      }
      self->Handle(self->parser_->release());
    });
  }

 private:
  void Handle(http::request<http::string_body> req) {
    std::string host(req[http::field::host]);
    bool head = req.method() == http::verb::head;
    bool keep = req.keep_alive();
    std::string codings;
    bool has_codings = false;
    auto [first, last] = req.equal_range(http::field::transfer_encoding);
    for (auto it = first; it != last; ++it) {
      codings += (has_codings ? ", " : "") + std::string(it->value());
      has_codings = true;
    }
    if (!TransferEncodingValid(codings, has_codings)) {
      return Send(TextReply(400, "bad request: unreadable Transfer-Encoding\n"), head, false);
    }
    if (!HostAllowed(host, site_.options.listen.host, site_.options.listen.port)) {
      return Send(TextReply(421, "misdirected request: unknown host\n"), head, false);
    }
    if (!MethodAllowed(std::string(req.method_string()))) {
      Reply r = TextReply(405, "method not allowed\n");
      r.headers.emplace_back("Allow", kAllowedMethods);
      return Send(std::move(r), false, keep);
    }
    core::Result<RequestTarget> target = ParseRequestTarget(std::string(req.target()));
    if (!target.ok()) return Send(TextReply(400, "bad request target\n"), head, keep);
    if (site_.token.required()) {
      auto link = target->query.find("token");
      if (link != target->query.end() && site_.token.Matches(link->second)) {
        Reply r = TextReply(303, "see other\n");
        r.headers.emplace_back("Location", RedirectWithoutToken(std::string(req.target())));
        r.headers.emplace_back("Set-Cookie", site_.token.SetCookieValue());
        return Send(std::move(r), head, keep);
      }
      if (!site_.token.Admits(req[http::field::authorization], req[http::field::cookie])) {
        Reply r = TextReply(401, "unauthorized: a token is required\n");
        r.headers.emplace_back("WWW-Authenticate", "Bearer");
        return Send(std::move(r), head, keep);
      }
    }
    ResolveIdParameters(*target);
    std::vector<std::string> ids;
    const Route& route = MatchRoute(target->segments, &ids);
    if (route.kind == RouteKind::kStream) return Stream(req, *target, head);
    Send(Respond(route, *target, std::move(ids), req[http::field::if_none_match]), head, keep);
  }

  // Where a one-time link sends the browser: the same target without its
  // token parameters; "/" when the token would still be in it (in the
  // path, or under another name).
  std::string RedirectWithoutToken(const std::string& target) {
    std::string clean = WithoutTokenParameter(target);
    core::Result<RequestTarget> parsed = ParseRequestTarget(clean);
    if (!parsed.ok()) return "/";
    bool carries = site_.token.AppearsIn(clean);
    for (const std::string& seg : parsed->segments) carries |= site_.token.AppearsIn(seg);
    for (const auto& [k, v] : parsed->query) carries |= site_.token.AppearsIn(k) || site_.token.AppearsIn(v);
    return carries ? "/" : clean;
  }

  // The route's answer. if_none_match: the request's header; a reply the
  // client holds already is answered with a 304, before it is copied (or
  // drawn, see RunGraphDocument).
  Reply Respond(const Route& route, const RequestTarget& t, std::vector<std::string> ids,
                std::string_view if_none_match) {
    RouteRequest request{site_.db, site_.graph, t, std::move(ids), if_none_match};
    if (!ReadsDatabase(route.kind)) return Answer(route, request);
    // Pages and API answers depend on the database: reuse one drawn at the
    // same newest event id.
    // A connection the server dropped (a restart) is replaced here, once
    // the server answers again, so no page fails for it afterwards.
    core::Result<int64_t> cursor = core::ReadAcrossReconnects(site_.db, core::Deadline::After(kReconnectWait), [&] {
      return coord::LatestEventId(site_.db, kLastEventIdStep);
    });
    auto now = ReplyCache::Clock::now();
    std::string key = t.path + "?" + QueryKey(t);
    if (cursor.ok()) {
      if (const Reply* kept = site_.cache.Find(key, *cursor, now)) {
        return ClientHolds(*kept, if_none_match) ? NotModified(*kept) : *kept;
      }
    }
    Reply r = Answer(route, request);
    if (cursor.ok()) site_.cache.Put(key, *cursor, now, r);
    if (ClientHolds(r, if_none_match)) return NotModified(r);
    return r;
  }

  static std::string QueryKey(const RequestTarget& t) {
    std::string out;
    for (const auto& [k, v] : t.query) out += k + "=" + v + "&";
    return out;
  }

  void Stream(const http::request<http::string_body>& req, const RequestTarget& t, bool head) {
    if (!StreamOriginAllowed(req[http::field::origin], req["Sec-Fetch-Site"], req[http::field::host])) {
      return Send(TextReply(403, "forbidden: cross-origin stream\n"), head, false);
    }
    int64_t after = site_.feed.cursor();
    std::string from(req["Last-Event-ID"]);
    auto q = t.query.find("after");
    if (from.empty() && q != t.query.end()) from = q->second;
    if (!from.empty()) {
      if (from.size() > 18 || from.find_first_not_of("0123456789") != std::string::npos) {
        return Send(TextReply(400, "after must be a non-negative integer\n"), head, false);
      }
      after = std::stoll(from);
    }
    auto stream = std::make_shared<StreamSession>(std::move(stream_), std::move(slot_), site_);
    stream->Start(after, head);
  }

  void Send(Reply reply, bool head, bool keep_alive) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), 11);
    SetCommonHeaders(*res);
    if (reply.embeddable) {
      res->set("Content-Security-Policy", kEmbeddedContentSecurityPolicy);
      res->set("X-Frame-Options", "SAMEORIGIN");
    }
    if (!reply.etag.empty()) {
      res->set(http::field::etag, reply.etag);
      res->set(http::field::cache_control, "no-cache");
    }
    res->set(http::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) res->set(name, value);
    res->body() = std::move(reply.body);
    if (reply.status != 304) res->prepare_payload();
    if (head) res->body().clear();  // Content-Length stays that of the GET
    res->keep_alive(keep_alive);
    auto self = shared_from_this();
    http::async_write(stream_, *res, [self, res, keep_alive](const boost::system::error_code& ec, size_t) {
      if (ec || !keep_alive) return self->Shutdown();
      self->Read();
    });
  }

  void Shutdown() {
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  Slot slot_;
  beast::flat_buffer buffer_;
  Site& site_;
  std::optional<http::request_parser<http::string_body>> parser_;
  int64_t served_ = 0;
};

class Listener {
 public:
  Listener(asio::io_context& io, Site& site) : io_(io), acceptor_(io), pause_(io), site_(site) {}

  core::Status Open(const ListenAddress& where, uint16_t* port) {
    boost::system::error_code ec;
    std::string host = where.host == "localhost" ? "127.0.0.1" : where.host;
    asio::ip::address address = asio::ip::make_address(host, ec);
    tcp::endpoint ep(address, where.port);
    if (!ec) acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return core::Status::Error("listen on " + HostPort(where.host, where.port) + ": " + ec.message());
    *port = acceptor_.local_endpoint().port();
    return core::Status();
  }

  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket s) {
      if (ec == asio::error::operation_aborted) return;
      if (OutOfDescriptors(ec)) {
        // The pending connection stays queued: free a descriptor by closing
        // the oldest idle connection and accept again; with none to close,
        // wait a little rather than fail again at once (which would spin).
        if (site_.limits->CloseOldestIdle()) return Accept();
        pause_.expires_after(kAcceptPause);
        pause_.async_wait([this](const boost::system::error_code& e) {
          if (!e) Accept();
        });
        return;
      }
      if (!ec) {
        if (site_.limits->Admit()) {
          std::make_shared<HttpSession>(std::move(s), Slot(site_.limits), site_)->Read();
        } else {
          boost::system::error_code ignored;
          s.close(ignored);
        }
      }
      Accept();
    });
  }

  void Close() {
    boost::system::error_code ignored;
    pause_.cancel();
    acceptor_.close(ignored);
  }

 private:
  // An accept's errors are the system's errno values; read as such, with
  // no comparison through error categories.
  static bool OutOfDescriptors(const boost::system::error_code& ec) {
    int v = ec.value();
    return v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM;
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  asio::steady_timer pause_;
  Site& site_;
};

}  // namespace

core::Status Serve(core::Db& db, const ServeOptions& options,
                   const std::function<void(const std::string& url)>& on_listening) {
  CORE_ASSIGN_OR_RETURN(int64_t cursor, coord::LatestEventId(db, kLastEventIdStep));
  asio::io_context io(1);
  size_t max_connections =
      options.max_connections ? options.max_connections : CapsForDescriptorLimit(DescriptorLimit()).connections;
  size_t max_streams = options.max_streams ? options.max_streams : std::max<size_t>(max_connections / 2, 1);
  Site site{db,
            GraphRenderer(),
            AccessToken(options.token, options.session_lifetime),
            options,
            EventFeed(io, db, cursor, kFeedInterval),
            ReplyCache{kCachedReplies, kCachedReplyAge},
            std::make_shared<ConnectionLimits>(max_connections, max_streams)};
  Listener listener(io, site);
  uint16_t port = 0;
  CORE_RETURN_IF_ERROR(listener.Open(options.listen, &port));
  site.options.listen.port = port;
  // Without a watcher (it cannot connect, or the engine announces nothing)
  // the feed's timer alone follows the log.
  std::unique_ptr<ChangeWatcher> watcher;
  if (options.open_watcher && db.AnnouncesChanges()) {
    if (auto conn = options.open_watcher(); conn.ok()) {
      watcher = std::make_unique<ChangeWatcher>(io, std::move(*conn), kWatchInterval, [&site] { site.feed.PollNow(); });
    }
  }
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    if (watcher) watcher->Stop();
    listener.Close();
    site.feed.Stop();
    io.stop();
  });
  listener.Accept();
  on_listening("http://" + HostPort(options.listen.host, port) + "/");
  io.run();
  return core::Status();
}

}  // namespace dirigo::serve
