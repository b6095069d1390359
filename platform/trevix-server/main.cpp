// TrevixServer: the clip server. Started by the importer with " <server id>_<client pid>", the request pipe
// and the answer pipe; it answers the importer's commands on one connection until it is told to quit or the
// importer goes away, then removes the connection's names and folder.

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "Channel.h"
#include "FaultPlan.h"
#include "Server.h"
#include "ServerArgs.h"

namespace {

using TrevixServer::Fault;

// The client opens its ends of both pipes within this time, or the server gives up.
constexpr std::chrono::seconds kStartTime{30};

// The test build's failures at the start end the process as a crash would, leaving everything behind.
int Serve(TrevixServer::Channel& channel, const TrevixServer::FaultPlan& faults) {
    const auto deadline = TrevixServer::Clock::now() + kStartTime;
    if (faults.Is(Fault::ExitBeforePipes)) _exit(3);
    if (!channel.OpenRequestPipe()) return 2;
    if (faults.Is(Fault::ExitAfterRequestPipe)) _exit(3);
    if (!channel.OpenAnswerPipe(deadline)) return 2;
    if (faults.Is(Fault::ShortGreeting)) {
        channel.Greet(2);
        _exit(3);
    }
    if (!channel.Greet(4)) return 2;
    TrevixServer::Server server(channel, faults);
    return server.Run();
}

}  // namespace

int main(int argc, char** argv) {
    // Descriptors the launch let through (the client's open clips, its pipes) are not the server's: kept,
    // they would hold the client's files open for the server's life. Only the standard three stay.
    close_range(3, ~0u, 0);
    // A client that has gone makes writes fail instead of ending the server before it cleans up.
    signal(SIGPIPE, SIG_IGN);
    const auto args = TrevixServer::ParseServerArgs(argc, argv);
    if (!args) return 2;
    TrevixServer::Channel channel(*args);
    if (!channel.OpenFolder()) return 2;
    const int status = Serve(channel, TrevixServer::FaultPlan::FromEnvironment(args->serverId));
    channel.RemoveNames();
    return status;
}
