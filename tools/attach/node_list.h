// tessra-attach's list of nodes: who is on each node of a state directory,
// one line a node, from the status files the doors keep. Reads files only;
// it never connects to a door's console.
#pragma once
#include <ostream>
#include <string>

// True when `dir` is a state directory to list rather than a node's own
// directory (which holds the door's console or the node's lock).
bool NodeListIsStateDir(const std::string& dir);

// Writes the list of the nodes under `dir` (its node<N> directories) whose
// door is running, by node number; a node whose door has ended, or was
// killed and left its status file, is not listed. False with a message when
// `dir` cannot be read.
bool NodeListWrite(const std::string& dir, std::ostream& out, std::string& message);
