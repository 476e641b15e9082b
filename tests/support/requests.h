#pragma once
// What the test server's log of requests tells beyond each request's own fields.
#include <set>
#include <string>
#include <vector>

namespace pvtest {

// How many connections the requests came on: the server logs each one's client port.
inline int CountConnections(const std::vector<std::string>& requests) {
    std::set<std::string> ports;
    for (const std::string& line : requests)
        if (const std::size_t at = line.find("\"client_port\": "); at != std::string::npos)
            ports.insert(line.substr(at, line.find_first_of(",}", at) - at));
    return static_cast<int>(ports.size());
}

} // namespace pvtest
