// DatabaseBuilder [--uncompressed] [--no-checksums] out.arz records-folder
// Turns every text record (".dbr") under the folder into one database file.
#include "DatabaseBuilder/DatabaseBuilder.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    GAME::Tools::DatabaseBuilder::Settings settings;
    int first = 1;
    // Leading arguments that start with "--" are options. The loop stops at the first argument
    // that does not, so options must come before both paths, and an unknown option exits with 2.
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--uncompressed") == 0) {
            settings.compressed = false;
        } else if (std::strcmp(argv[first], "--no-checksums") == 0) {
            settings.checksums = false;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[first]);
            return 2;
        }
    }
    // Exactly two arguments must remain after the options: argv[first] is the output file and
    // argv[first + 1] is the records folder.
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: DatabaseBuilder [--uncompressed] [--no-checksums] out.arz records-folder\n");
        return 2;
    }
    GAME::Tools::DatabaseBuilder builder(settings);
    std::string error;
    // The file is written only if the whole folder loaded. Either failure prints its message and
    // exits with 1.
    if (!builder.AddFolder(argv[first + 1], error) || !builder.WriteFile(argv[first], error)) {
        std::fprintf(stderr, "DatabaseBuilder: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu records\n", argv[first], builder.GetRecordCount());
    return 0;
}
