/*
 * Builds the command-line answers as whole strings and leaves printing, choosing the output stream
 * and exiting to the caller. The usage and version texts take the host as a parameter instead of
 * testing the platform at compile time, so either program's wording can be produced in any build.
 * The functions share no state and can be called in any order. Each text ends with a newline, so a
 * caller need not add one.
 */
#include "app/command_line.h"

#include "wiblet_version.h"

namespace wiblet {

std::string usageText(ProgramHost host, std::string_view settingsFile)
{
    const bool onLinux = host == ProgramHost::Linux;
    std::string text;
    // Adjacent literals are joined before ?: is evaluated, so each branch is one complete string,
    // line breaks included.
    text += onLinux ? "Usage: wiblet [COUNT]\n"
                      "       wiblet --help | --version\n"
                    : "Usage: Wiblet.exe [COUNT]\n"
                      "       Wiblet.exe /? | --help | --version\n";
    // Shared by both hosts. It states which amount wins, so it has to change together with the
    // code that chooses the amount.
    text += "\n"
            "A little statue stands on the desktop, always on top, and pours a stream of droplets.\n"
            "\n"
            "  COUNT       droplets per stream, a whole number. The amount in the settings comes\n"
            "              first: COUNT is in force only while [Option] NYOU holds a number other\n"
            "              than 0, 1 and 2. A missing NYOU means little (40), so on a fresh start\n"
            "              COUNT is not used; to make it stick, put NYOU=3 under [Option] in the\n"
            "              settings file below. Choosing an amount in the menu replaces it.\n";
    text += onLinux ? "  -h, --help  print this help and exit\n"
                      "  --version   print the version and exit\n"
                      "\n"
                      "Qt's X11 options (-display NAME, -name NAME ...) are taken as Qt takes them.\n"
                    : "  /?, -h, --help  show this help and end\n"
                      "  --version       show the version and end\n";
    // A \x escape takes in every hex digit that follows it, so the space after \x86 is needed to
    // end the last one.
    text += "\n"
            "Drag the figure with the left mouse button to move it. Right-click it for its menu:\n"
            "stick to the active window, amount, about, and \xE7\xB5\x82\xE4\xBA\x86 (exit), which "
            "quits the program.\n"
            "\n";
    text += onLinux ? "Settings: an installed copy (in the bin folder of the prefix it was installed to)\n"
                      "keeps them in $XDG_CONFIG_HOME/wiblet/Wiblet.ini (by default ~/.config/wiblet/),\n"
                      "whoever runs it. Any other copy keeps Wiblet.ini beside the program when one is\n"
                      "there or its folder can be written, else in that same per-user folder.\n"
                    : "Settings: a copy in Program Files keeps them in %APPDATA%\\Wiblet\\Wiblet.ini,\n"
                      "whoever runs it. Any other copy keeps Wiblet.ini beside Wiblet.exe when one is\n"
                      "there or its folder can be written, else in that same per-user folder.\n";
    text += "This copy uses: ";
    // The explicit string_view gives both branches one type, so the path is appended without a
    // temporary string.
    text += settingsFile.empty() ? std::string_view("none (no folder is known)") : settingsFile;
    text += "\n";
    return text;
}

std::string versionText(ProgramHost host)
{
    std::string text = host == ProgramHost::Linux ? "wiblet " : "Wiblet.exe ";
    text += WIBLET_VERSION;
    // WIBLET_COPYRIGHT is joined at compile time and must stay a string literal macro.
    text += "\n" WIBLET_COPYRIGHT "\n"
            "License MIT: <https://opensource.org/license/mit>\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}

std::string usageErrorText(std::string_view option)
{
    // The option is quoted unchanged: --foo gives "unknown option '--foo'".
    std::string text = "wiblet: unknown option '";
    text += option;
    text += "'\n"
            "Usage: wiblet [COUNT]\n"
            "Try 'wiblet --help' for more information.\n";
    return text;
}

bool asksForUsage(std::string_view word)
{
    // Whole words are compared, case included: "-H" and "--help=x" give false, as does an empty
    // word.
    return word == "/?" || word == "-h" || word == "--help";
}

}  // namespace wiblet
