/*
 * Implements the serve command. It reads the command-line options into THttpOptions and
 * TSyncOptions, opens the store and builds the sync service and the HTTP server. It then binds,
 * prints the bound address and serves until a stop signal comes or the server ends. The stop
 * signals are blocked in the main thread before other threads start, so later threads inherit the
 * mask, and a single waiter thread takes them with sigwait and calls Stop. The exit code is 0 for
 * help or a clean end, 2 for a usage error and 1 for any other failure.
 */
#include "ServeCommand.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "CalveroError.h"
#include "CommandLine.h"
#include "HeapTuning.h"
#include "HttpFrontend.h"
#include "ServerStore.h"
#include "SyncService.h"

namespace {

// "HOST:PORT", "[V6]:PORT" or "PORT" (on 127.0.0.1).
void ParseListen(const QString& AText, QString& AHost, int& APort) {
  QString host = QStringLiteral("127.0.0.1"), port = AText;
  const qsizetype colon = AText.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) {
    host = AText.left(colon);
    port = AText.mid(colon + 1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
      host = host.mid(1, host.size() - 2);
  }
  bool ok = false;
  APort = port.toInt(&ok);
  // Port 0 passes and means any free port. An empty host, as in ":8080", or a port that is not a
  // number in 0..65535 is refused.
  if (host.isEmpty() || !ok || APort < 0 || APort > 65535)
    throw ECalveroError(QStringLiteral("Invalid --listen address %1 (HOST:PORT)").arg(AText));
  AHost = host;
}

}  // namespace

QString ServeUsage() {
  return QStringLiteral(
      "  vandora-server serve --db FILE [--listen HOST:PORT] [--cert FILE --key FILE]\n"
      "        [--download-dir DIR] [--server-name HOST[:PORT]] [--max-body BYTES]\n"
      "        [--delay-ms N] [--fail RULE]... [--request-log FILE] [--threads N]\n"
      "        [--sync-version V]\n"
      "        [--contact-capabilities 0|1]\n"
      "  --listen defaults to 127.0.0.1:8080; port 0 takes a free port. The first line\n"
      "  on standard output is \"listening on HOST:PORT\".\n"
      "  RULE: http500|drop|truncate|cut[,every=N][,nth=N][,action=NAME][,path=PREFIX]\n"
      "        [,when=before|after]\n");
}

int RunServeCommand(const QStringList& AArgs) {
  try {
    const TCommandLine args(AArgs, {});
    if (args.HelpAsked()) {
      std::printf("Usage:\n%s", qPrintable(ServeUsage()));
      return 0;
    }
    args.CheckKnown({"db", "listen", "cert", "key", "download-dir", "server-name", "max-body",
                     "delay-ms", "fail", "request-log", "threads", "sync-version",
                     "contact-capabilities"});
    if (!args.Words().isEmpty())
      throw EUsageError(QStringLiteral("Unexpected argument %1").arg(args.Words().first()));
    THttpOptions options;
    ParseListen(args.Value(QStringLiteral("listen"), QStringLiteral("127.0.0.1:8080")),
                options.Host, options.Port);
    options.CertFile = args.Value(QStringLiteral("cert"));
    options.KeyFile = args.Value(QStringLiteral("key"));
    options.DownloadDir = args.Value(QStringLiteral("download-dir"));
    options.DelayMs = args.IntValue(QStringLiteral("delay-ms"), 0);
    options.Threads = args.IntValue(QStringLiteral("threads"), options.Threads);
    const int maxBody =
        args.IntValue(QStringLiteral("max-body"), static_cast<int>(options.MaxBody));
    // The value is checked as an int before the cast, so a negative value is refused instead of
    // turning into a huge size_t.
    if (maxBody < 1024) throw ECalveroError(QStringLiteral("--max-body must be at least 1024"));
    options.MaxBody = static_cast<size_t>(maxBody);
    for (const QString& rule : args.Values(QStringLiteral("fail")))
      options.FailRules.push_back(ParseFailRule(rule));
    options.RequestLog = args.Value(QStringLiteral("request-log"));

    TuneHeap();
    // Signals are taken by one thread that stops the server; block them
    // before any other thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a socket whose peer has closed returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    TServerStore store(args.Required(QStringLiteral("db")));
    TSyncOptions syncOptions;
    syncOptions.ServerName = args.Value(QStringLiteral("server-name"));
    syncOptions.SyncVersion = args.Value(QStringLiteral("sync-version"), syncOptions.SyncVersion);
    syncOptions.ContactCapabilities = args.IntValue(QStringLiteral("contact-capabilities"), 1);
    if (syncOptions.ContactCapabilities != 0 && syncOptions.ContactCapabilities != 1)
      throw ECalveroError(QStringLiteral("--contact-capabilities must be 0 or 1"));
    TSyncService service(store, syncOptions);
    TVandoraHttpServer server(store, service, options);
    // Binding comes before the address is printed, so port 0 is replaced by the port actually
    // taken. An IPv6 host gets its brackets back, so the printed text parses again with
    // ParseListen.
    const int port = server.Bind();
    const QString host = options.Host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + options.Host + QLatin1Char(']')
                             : options.Host;
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
    // The resolve answer falls back to the address we listen on.
    service.SetListenAddress(address);
    std::printf("listening on %s\n", qPrintable(address));
    std::fflush(stdout);

    // A stop signal may come before the server has begun to listen, when a
    // stop finds nothing to stop yet; so the waiter keeps asking until Run
    // has returned.
    std::atomic<bool> ended{false};
    // sigwait needs the signals blocked in this thread, which holds because the thread inherits
    // the mask set above.
    std::thread waiter([&server, &ended, stopSignals] {
      int number = 0;
      sigwait(&stopSignals, &number);
      while (!ended) {
        server.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool ran = server.Run();
    // Wake the waiter in case the server ended on its own, so that it can end
    // too (after a stop signal it has already returned from sigwait).
    ended = true;
    // The waiter has SIGTERM blocked, so this signal does not end the process but makes its
    // sigwait return. Since ended is already true, its loop then exits at once.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (!ran) {
      std::fprintf(stderr, "vandora-server: the server stopped with an error\n");
      return 1;
    }
    return 0;
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "vandora-server: %s\n", qPrintable(e.Message()));
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vandora-server: %s\n", qPrintable(ErrorMessage(e)));
    return 1;
  }
}
