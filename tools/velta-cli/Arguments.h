// Splits a subcommand's arguments into "--name value" options and positional arguments.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ParsedArguments {
    std::map<std::string, std::string> options;  // "--port" -> "/dev/ttyUSB0"
    std::vector<std::string> positional;
    std::string error;  // empty when the arguments were understood

    std::optional<std::string> Option(const std::string& name) const;
};

// Every option takes a value; an option outside `known` or without a value is an error.
ParsedArguments ParseArguments(const std::vector<std::string>& args,
                               const std::set<std::string>& known);

// Prints "velta-cli: <message>" and the usage line on stderr and returns the usage exit code.
int UsageError(const std::string& message, const std::string& usage);

// Prints "velta-cli: <message>" on stderr and returns the failure exit code.
int Failure(const std::string& message);

// Prints "velta-cli: <message>" on stderr for something the user should know after a success.
void Notice(const std::string& message);
