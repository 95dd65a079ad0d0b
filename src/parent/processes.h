// Worker processes: started by fork with their pipes, watched through /proc, ended with SIGKILL.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

/// A running worker as the parent sees it; -1 for what it does not have.
struct WorkerProcess {
    pid_t pid = -1;
    int to = -1;     // the worker's input (requests), not blocking
    int from = -1;   // the worker's records
    int err = -1;    // the worker's standard error
};

/// Starts `body(in, out)` in a child process that dies with its parent, has no controlling terminal,
/// standard output on /dev/null and standard error on a pipe to the parent, and whose C library writes
/// its fatal messages there. `with_input` gives it a request pipe, and lets it read back its standard
/// error (discard_own_errors), which the parent then reads only once it has ended. The child exits with body's status.
/// Returns pid -1 when the process or its pipes cannot be had.
WorkerProcess start_worker(const std::function<int(int in, int out)>& body, bool with_input);

/// Closes the parent's ends of the worker's pipes.
void close_pipes(WorkerProcess& worker);

/// Kills the worker and waits for it; returns its wait status.
int kill_worker(WorkerProcess& worker);

/// Sends the worker SIGKILL without waiting for it (kill_worker or reap_worker then waits); nothing
/// for a worker that is not running.
void send_kill(const WorkerProcess& worker);

/// Waits for a worker whose records ended; returns its wait status.
int reap_worker(WorkerProcess& worker);

/// Processor time (user + system) the process has used, in seconds; -1 when unknown.
double processor_seconds(pid_t pid);

/// "the process died of Segmentation fault (signal 11)" for a wait status that ended by a signal,
/// "the process ended with status N" otherwise.
std::string death_description(int wait_status);
