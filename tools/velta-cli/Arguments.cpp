/*
 * Parses a subcommand's arguments in one pass that stops at the first error, and prints the
 * program's messages on stderr so that standard output carries only results.
 */
#include "tools/velta-cli/Arguments.h"

#include <iostream>

#include "tools/velta-cli/Commands.h"

std::optional<std::string> ParsedArguments::Option(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) {
        return std::nullopt;
    }
    return found->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& args,
                               const std::set<std::string>& known) {
    ParsedArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" lacks the double dash and so counts as positional.
        if (!arg.starts_with("--")) {
            parsed.positional.push_back(arg);
            continue;
        }
        if (!known.contains(arg)) {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
        if (i + 1 == args.size()) {
            parsed.error = "the option " + arg + " needs a value";
            return parsed;
        }
        // The next argument is taken as the value whatever it looks like: "--port --units" stores
        // "--units" for --port. A repeated option keeps its last value.
        parsed.options[arg] = args[++i];
    }
    return parsed;
}

int UsageError(const std::string& message, const std::string& usage) {
    std::cerr << "velta-cli: " << message << "\nusage: velta-cli " << usage << '\n';
    return kExitUsage;
}

int Failure(const std::string& message) {
    Notice(message);
    return kExitFailure;
}

void Notice(const std::string& message) { std::cerr << "velta-cli: " << message << '\n'; }
