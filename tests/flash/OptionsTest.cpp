/*
 * Checks how command-line arguments, a station's file and a ports file become options, and the
 * exact words with which a mistake is answered. ParseFlashOptions takes the arguments, a string
 * for the problem and, where a station's file plays a part, a ConfigReader; the tests pass lambdas
 * that return the file's text, so no such file has to exist. Refused input sits in tables beside
 * its whole message, so rewording a message means changing it here as well. PatternWarnings is the
 * exception that looks at the real folders of the machine the tests run on.
 */
#include <gtest/gtest.h>

#include <set>

#include "brennix/flash/FlashTexts.h"
#include "brennix/flash/Options.h"
#include "brennix/flash/Watch.h"

namespace brennix::flash {
namespace {

TEST(Glob, MatchesAsAShellDoes) {
    // The whole text has to match, not a part of it: "exact" does not match "exactly", and "unit?"
    // takes one character and no more. A '*' may stand for nothing, as "ttyUSB*" does with
    // "ttyUSB". A '[' that is never closed is an ordinary character.
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"ttyUSB*", "ttyUSB0", true},
        {"ttyUSB*", "ttyUSB", true},
        {"ttyUSB*", "ttyACM0", false},
        {"*usb*", "pci-0000:00:14.0-usb-0:2:1.0-port0", true},
        {"unit?", "unitA", true},
        {"unit?", "unitAB", false},
        {"COM[1-3]", "COM2", true},
        {"COM[1-3]", "COM4", false},
        {"COM[!1]", "COM1", false},
        {"COM[!1]", "COM5", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"[unclosed", "[unclosed", true},
        {"", "", true},
        {"*", "", true},
        {"exact", "exactly", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(FlashOptions, WatchPatternsMayCarryALabel) {
    // The first '=' parts the label from the pattern, provided that what stands before it can be
    // meant as a label. Without one the label is empty and the whole text is the pattern.
    EXPECT_EQ(ParseWatchPattern("slot3=/dev/serial/by-path/*usb*").label, "slot3");
    EXPECT_EQ(ParseWatchPattern("slot3=/dev/serial/by-path/*usb*").pattern,
              "/dev/serial/by-path/*usb*");
    EXPECT_EQ(ParseWatchPattern("/dev/ttyUSB*").label, "");
    EXPECT_EQ(ParseWatchPattern("0483:5740").pattern, "0483:5740");
    // An '=' inside a path is no label.
    EXPECT_EQ(ParseWatchPattern("/tmp/a=b/*").label, "");

    // One --watch takes several patterns: "0483:5740" is its second, and the next option ends the
    // list.
    const std::vector<std::string> args = {"--watch", "a=/dev/ttyUSB*", "0483:5740", "--count",
                                           "3"};
    std::string problem;
    const auto o = ParseFlashOptions(args, &problem);
    // ASSERT, because the lines below read through the optional, which is empty when parsing
    // fails.
    ASSERT_TRUE(o) << problem;
    EXPECT_EQ(o->mode, Mode::kWatch);
    ASSERT_EQ(o->watch.size(), 2u);
    EXPECT_EQ(o->watch[1].pattern, "0483:5740");
    EXPECT_EQ(o->count, 3);
}

// A label that is not one is a mistake to say at once, not a pattern that
// waits for ever; a pattern that cannot match now is said when the station starts.
TEST(FlashOptions, AWatchLabelMustBeALabel) {
    // The string is broken after \x1B on purpose: a hex escape takes in every hex digit that
    // follows, so "\x1B1" would be read as one number. The message repeats the escape byte just as
    // it was given.
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } refused[] = {
        {{"--watch", "slot 1=/dev/ttyUSB*"},
         "--watch 'slot 1=/dev/ttyUSB*': the label 'slot 1' may hold only letters, digits, '_', "
         "'-' and '.'"},
        {{"--watch", "/dev/ttyACM*",
          "slot\x1B"
          "1=/dev/ttyUSB*"},
         "--watch 'slot\x1B"
         "1=/dev/ttyUSB*': the label 'slot\x1B"
         "1' may hold only letters, "
         "digits, '_', '-' and '.'"},
    };
    for (const auto& c : refused) {
        std::string problem;
        EXPECT_FALSE(ParseFlashOptions(c.args, &problem));
        EXPECT_EQ(problem, c.problem);
    }
    // The reader ignores the path it is asked for and hands over its text, so "s.conf" need not
    // exist.
    const ConfigReader file = [](const std::string&, std::string*) {
        return std::optional<std::string>("watch = \"bench 2=/dev/ttyUSB*\"\n");
    };
    std::string problem;
    EXPECT_FALSE(ParseFlashOptions(std::vector<std::string>{"--config", "s.conf"}, &problem, file));
    // A mistake in the file is told in the words used for the command line, with the file and the
    // line put in front.
    EXPECT_EQ(problem,
              "--config s.conf: line 1: --watch 'bench 2=/dev/ttyUSB*': the label 'bench 2' may "
              "hold only letters, digits, '_', '-' and '.'");

    // A warning depends on the folder in the pattern: /dev exists, and "ttyUSB*" and "0483:5740"
    // name no folder. The test counts on /tmp/a=b and /no/such/folder not existing where it runs.
    // In "slot:3=" the ':' cannot be part of a label, so the text is kept whole as a pattern and
    // the warning says so.
    const struct {
        const char* pattern;
        const char* warning;  // empty: none
    } patterns[] = {
        {"/dev/tty*", ""},
        {"ttyUSB*", ""},
        {"0483:5740", ""},
        {"slot3=/dev/tty*", ""},
        {"/tmp/a=b/*",
         "--watch '/tmp/a=b/*': the folder '/tmp/a=b' does not exist; the pattern "
         "matches nothing until it does"},
        {"slot3=/no/such/folder/tty*",
         "--watch '/no/such/folder/tty*': the folder '/no/such/folder' does not exist; the "
         "pattern matches nothing until it does"},
        {"slot:3=/dev/tty*",
         "--watch 'slot:3=/dev/tty*': 'slot:3' is no label (letters, digits, '_', '-' and '.'), "
         "so the whole of it is taken as the pattern; it matches no port"},
    };
    for (const auto& p : patterns) {
        const std::vector<std::string> warnings = PatternWarnings({ParseWatchPattern(p.pattern)});
        // One warning at most for a pattern, and none where the table's text is empty.
        EXPECT_EQ(warnings.size(), *p.warning ? 1u : 0u) << p.pattern;
        // EXPECT_EQ above lets the test go on after a miscount, so front() needs this check of its
        // own.
        if (!warnings.empty()) {
            EXPECT_EQ(warnings.front(), p.warning);
        }
    }
}

TEST(FlashOptions, PortsFileNamesEachUnit) {
    std::string problem;
    // The text brings together what has to be passed over: a comment line, an empty line, a
    // leading space, a tab between the two words and a comment after the port. Two units must be
    // left.
    const auto ok = ParsePortsFile(
        "# bench 2\nleft /dev/ttyUSB0\n\n right\t\"/dev/by id/x\" # spare\n", &problem);
    ASSERT_TRUE(ok) << problem;
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].label, "left");
    EXPECT_EQ((*ok)[0].port, "/dev/ttyUSB0");
    EXPECT_EQ((*ok)[1].label, "right");
    EXPECT_EQ((*ok)[1].port, "/dev/by id/x") << "a quoted port name may hold a space";

    const struct {
        const char* text;
        const char* problem;
    } refused[] = {
        {"left\n", "line 1 holds no \"LABEL PORT\""},
        {"# bench\nle/ft /dev/ttyUSB0\n",
         "line 2: the label 'le/ft' may hold only letters, digits, '_', '-' and '.'"},
        {"a /dev/x\na /dev/y\n", "line 2: the label 'a' was given before"},
        // A stray word is a mistake in the file, not part of the port's name.
        {"ok /dev/x\npos 1 fix/slot1\n",
         "line 2 holds more than \"LABEL PORT\"; put a port name with a space in double quotes"},
        {"a \"/dev/by id\n", "line 1: the double quote is not closed"},
        {"# the bench, still empty\n\n", "names no port: give one \"LABEL PORT\" line per unit"},
        {"", "names no port: give one \"LABEL PORT\" line per unit"},
    };
    for (const auto& c : refused) {
        // A fresh string for each case, so a message left from the one before cannot pass for this
        // one.
        std::string said;
        EXPECT_FALSE(ParsePortsFile(c.text, &said)) << c.text;
        EXPECT_EQ(said, c.problem) << c.text;
    }
}

TEST(FlashOptions, ValuesAreBytesAndOneModeAtATime) {
    std::string problem;
    // A path on Linux is any run of bytes, so 0xFF and 0xFE must come through unchanged although
    // they are not UTF-8. Fields and the station's name are held to a stricter rule, tested at the
    // end. The second option also shows the "--name=value" form.
    const std::vector<std::string> odd = {"--port", "/dev/tty\xFF", "--log=x\xFE.jsonl"};
    const auto o = ParseFlashOptions(odd, &problem);
    ASSERT_TRUE(o) << problem;
    EXPECT_EQ(o->ports[0].port, "/dev/tty\xFF");
    EXPECT_EQ(*o->log, "x\xFE.jsonl");

    const std::string severalModes =
        "give one of --info, --list-ports, or ports to update (--port, --ports-from, --watch), "
        "not several";
    // Several cases name no port at all, such as "--retries 1001", and still get the message about
    // the value, so a bad value is reported ahead of a missing port. "-1" is a number out of range
    // and not a forgotten value, unlike "--json". An empty value is told apart from one left out:
    // "--port" with nothing after it gets a shorter message than "--port" with an empty string.
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } refused[] = {
        {{"--info", "--port", "p"}, severalModes},
        {{"--list-ports", "--port", "p"}, severalModes},
        {{"--list-ports", "--watch", "p*"}, severalModes},
        {{"--info", "--list-ports"}, severalModes},
        {{"--watch", "p*", "--port", "q"},
         "--watch finds its ports itself; give it without --port or --ports-from"},
        {{"--count", "2", "--port", "p"}, "--count goes with --watch"},
        {{"--state", "here", "--port", "p"},
         "--state goes with --watch: a station remembers the units it wrote across its restarts"},
        {{"--count", "0", "--watch", "x"}, "--count takes a whole number from 1 up, not '0'"},
        {{"--retries", "1001"}, "--retries takes a whole number from 0 to 1000, not '1001'"},
        {{"--retries", "-1"}, "--retries takes a whole number from 0 to 1000, not '-1'"},
        {{"--retries", "two"}, "--retries takes a whole number from 0 to 1000, not 'two'"},
        // A value that looks like an option is one forgotten, not a file of that name.
        {{"--log", "--json"},
         "--log got '--json', which looks like an option; give ./--json for a file named --json"},
        {{"--port", "p", "--log", "--quiet"},
         "--log got '--quiet', which looks like an option; give ./--quiet for a file named "
         "--quiet"},
        {{"--port", "--quiet"},
         "--port got '--quiet', which looks like an option; give ./--quiet for a file named "
         "--quiet"},
        {{"--port", "p", "--image", "--trace"},
         "--image got '--trace', which looks like an option; give ./--trace for a file named "
         "--trace"},
        {{"--port"}, "--port needs a value"},
        {{"--port", ""}, "--port needs a value; it was given empty"},
        {{"--port", "p", "--image", ""}, "--image needs a value; it was given empty"},
        {{"--retries", ""}, "--retries needs a value; it was given empty"},
        {{"--log=", "--port", "p"}, "--log needs a value; it was given empty"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--json", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--port", "p", "stray"}, "unexpected argument 'stray'"},
        {{"--image", "a", "--image", "b"}, "--image was given twice with different values"},
    };
    for (const auto& c : refused) {
        std::string said;
        // The message is printed when a case is wrongly accepted, since it tells the cases apart
        // better than their arguments do.
        EXPECT_FALSE(ParseFlashOptions(c.args, &said)) << c.problem;
        EXPECT_EQ(said, c.problem);
    }
}

// A station's file holds what its command line would; the command line
// given with it wins.
TEST(FlashOptions, AStationFileHoldsTheCommandLine) {
    // A line is split at its first '=', so "field = operator=Anna" gives the field
    // "operator=Anna", which is then split once more. Spaces around the '=' may be left out,
    // double quotes allow a space in a value, and the '#' inside WO#4711 begins no comment.
    const std::string file =
        "# line 3, left bench\n"
        "watch = slot1=/dev/serial/by-path/*usb-0:1.1:*\n"
        "watch=slot2=/dev/serial/by-path/*usb-0:1.2:*\n"
        "image = /srv/firmware/current.img\n"
        "log = \"/var/log/brennix/line 3.jsonl\"\n"
        "retries = 1\n"
        "json = true\n"
        "quiet = false\n"
        "station = line-3\n"
        "field = operator=Anna\n"
        "field = work_order=WO#4711\n";
    std::string askedFor;
    const ConfigReader reader = [&](const std::string& path, std::string*) {
        // Keeps the path, to show that the reader is asked for the very one given with --config.
        askedFor = path;
        return std::optional<std::string>(file);
    };
    std::string problem;
    const std::vector<std::string> alone = {"--config", "/etc/brennix/station/line3.conf"};
    const auto o = ParseFlashOptions(alone, &problem, reader);
    ASSERT_TRUE(o) << problem;
    EXPECT_EQ(askedFor, "/etc/brennix/station/line3.conf");
    EXPECT_EQ(o->mode, Mode::kWatch);
    // A repeated watch adds a pattern and does not count as the same setting given twice.
    ASSERT_EQ(o->watch.size(), 2u);
    EXPECT_EQ(o->watch[1].label, "slot2");
    EXPECT_EQ(o->watch[1].pattern, "/dev/serial/by-path/*usb-0:1.2:*");
    EXPECT_EQ(o->image, "/srv/firmware/current.img");
    EXPECT_EQ(o->log, "/var/log/brennix/line 3.jsonl");
    EXPECT_EQ(o->retries, 1);
    EXPECT_TRUE(o->json);
    EXPECT_FALSE(o->quiet);
    EXPECT_EQ(o->station, "line-3");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(o->fields, (Fields{{"operator", "Anna"}, {"work_order", "WO#4711"}}));

    // Two fields stand before --config and the other options after it: the command line wins over
    // the file wherever --config appears on it.
    const std::vector<std::string> over = {"--field",  "operator=Ben", "--field", "shift=2",
                                           "--config", "x.conf",       "--image", "test.img",
                                           "--port",   "/dev/ttyUSB0"};
    const auto o2 = ParseFlashOptions(over, &problem, reader);
    ASSERT_TRUE(o2) << problem;
    EXPECT_EQ(o2->image, "test.img");
    EXPECT_EQ(o2->mode, Mode::kUpdate) << "ports on the command line replace the file's";
    EXPECT_TRUE(o2->watch.empty());
    // A key the file has keeps its place and takes the new value, and a new key goes to the end:
    // operator becomes Ben in first place, work_order stays, shift is added last.
    EXPECT_EQ(o2->fields, (Fields{{"operator", "Ben"}, {"work_order", "WO#4711"}, {"shift", "2"}}));
    EXPECT_EQ(o2->log, "/var/log/brennix/line 3.jsonl") << "what the line leaves out stays";

    const struct {
        std::string file;
        std::string problem;
    } refused[] = {
        {"watch = a*\nwacth = b*\n",
         "--config s.conf: line 2: unknown setting 'wacth'; a station's file holds port, "
         "ports-from, watch, count, image, retries, log, metrics, metrics-label, state, json, "
         "quiet, "
         "trace, station and field"},
        {"config = other.conf\n",
         "--config s.conf: line 1: unknown setting 'config'; a station's file holds port, "
         "ports-from, watch, count, image, retries, log, metrics, metrics-label, state, json, "
         "quiet, "
         "trace, station and field"},
        {"\n\nimage /srv/x.img\n", "--config s.conf: line 3 holds no \"NAME = VALUE\""},
        {"image =\n", "--config s.conf: line 1: --image needs a value; it was given empty"},
        {"json = sometimes\n", "--config s.conf: line 1: json is true or false, not 'sometimes'"},
        {"field = operator\n",
         "--config s.conf: line 1: --field takes KEY=VALUE, the key made of letters, digits, "
         "'_', '-' and '.', not 'operator'"},
        {"field = a=1\nfield = a=2\n",
         "--config s.conf: line 2: --field a was given twice with different values"},
        {"retries = 1\nretries = 2\n",
         "--config s.conf: line 2: --retries was given twice with different values"},
        {"watch = a*\x1b\n", "--config s.conf: line 1 holds a control character (0x1B)"},
        // Only UTF-8's byte-order mark is skipped; UTF-16 is not read.
        {std::string("\xFF\xFEp\0o\0r\0t\0", 10),
         "--config s.conf: line 1 holds a control character (0x00)"},
    };
    for (const auto& c : refused) {
        // `c` is captured by reference, which is enough because the reader is called within this
        // round of the loop.
        const ConfigReader text = [&](const std::string&, std::string*) {
            return std::optional<std::string>(c.file);
        };
        const std::vector<std::string> args = {"--config", "s.conf"};
        std::string said;
        EXPECT_FALSE(ParseFlashOptions(args, &said, text)) << c.file;
        EXPECT_EQ(said, c.problem) << c.file;
    }
    // A reader that fails returns no text and puts the reason into `why`; the parser passes it on
    // with "--config: " in front and without a line number.
    const ConfigReader missing = [](const std::string&, std::string* why) {
        *why = "Cannot read 's.conf': No such file or directory";
        return std::optional<std::string>();
    };
    EXPECT_FALSE(ParseFlashOptions(alone, &problem, missing));
    EXPECT_EQ(problem, "--config: Cannot read 's.conf': No such file or directory");
    // A file saved with UTF-8's byte-order mark reads as the same file without it.
    const ConfigReader marked = [](const std::string&, std::string*) {
        // The 'p' right after \xBF is no hex digit, so the escape ends where it should. If the
        // mark were not skipped, the first name would begin with three stray bytes and be unknown.
        return std::optional<std::string>("\xEF\xBB\xBFport = /dev/ttyUSB0\n");
    };
    const auto withMark = ParseFlashOptions(alone, &problem, marked);
    ASSERT_TRUE(withMark) << problem;
    ASSERT_EQ(withMark->ports.size(), 1u);
    EXPECT_EQ(withMark->ports[0].port, "/dev/ttyUSB0");
    // The ports file takes the same mark, or the label would hold three bytes that no label may
    // have.
    const auto fixture = ParsePortsFile("\xEF\xBB\xBFleft /dev/ttyUSB0\n", &problem);
    ASSERT_TRUE(fixture) << problem;
    EXPECT_EQ(fixture->front().label, "left");

    // A field needs a key; the value alone names nothing.
    const std::vector<std::string> badField = {"--port", "p", "--field", "=x"};
    EXPECT_FALSE(ParseFlashOptions(badField, &problem));
    EXPECT_EQ(problem,
              "--field takes KEY=VALUE, the key made of letters, digits, '_', '-' and '.', "
              "not '=x'");
}

// The command line goes over the file option by option: what it gives
// replaces the file's, the ports to update as a whole, fields key by key.
TEST(FlashOptions, TheCommandLineGoesOverTheStationFile) {
    const std::string file =
        "port = /dev/ttyUSB0\n"
        "port = /dev/ttyUSB1\n"
        "image = file.img\n"
        "retries = 2\n"
        "field = operator=Anna\n"
        "field = shift=1\n"
        "trace = yes\n";
    const ConfigReader reader = [&](const std::string&, std::string*) {
        return std::optional<std::string>(file);
    };
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // `line` is what follows "--config s.conf". In the second case "--retries 0" must beat the
    // file's 2, so a zero counts as given. In the third, "shift=2" appears twice with one value
    // and is taken, and the new key "line" goes after the file's two. With --watch, --info or
    // --list-ports the file's two ports must be gone, or the result would be several modes at
    // once.
    const struct {
        std::vector<std::string> line;
        Mode mode;
        std::vector<std::string> ports;
        const char* image;
        int retries;
        Fields fields;
    } cases[] = {
        {{},
         Mode::kUpdate,
         {"/dev/ttyUSB0", "/dev/ttyUSB1"},
         "file.img",
         2,
         {{"operator", "Anna"}, {"shift", "1"}}},
        {{"--retries", "0", "--image", "line.img", "--port", "/dev/ttyACM0", "--port",
          "/dev/ttyACM1"},
         Mode::kUpdate,
         {"/dev/ttyACM0", "/dev/ttyACM1"},
         "line.img",
         0,
         {{"operator", "Anna"}, {"shift", "1"}}},
        {{"--field", "shift=2", "--field", "line=3", "--field", "shift=2"},
         Mode::kUpdate,
         {"/dev/ttyUSB0", "/dev/ttyUSB1"},
         "file.img",
         2,
         {{"operator", "Anna"}, {"shift", "2"}, {"line", "3"}}},
        {{"--watch", "/dev/ttyACM*"},
         Mode::kWatch,
         {},
         "file.img",
         2,
         {{"operator", "Anna"}, {"shift", "1"}}},
        // Asking for no ports at all leaves the file's behind too.
        {{"--info"}, Mode::kInfo, {}, "file.img", 2, {{"operator", "Anna"}, {"shift", "1"}}},
        {{"--list-ports"},
         Mode::kListPorts,
         {},
         "file.img",
         2,
         {{"operator", "Anna"}, {"shift", "1"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--config", "s.conf"};
        // The case's own arguments follow --config; the first case adds none and so shows what the
        // file gives by itself.
        args.insert(args.end(), c.line.begin(), c.line.end());
        std::string problem;
        const auto o = ParseFlashOptions(args, &problem, reader);
        ASSERT_TRUE(o) << problem;
        EXPECT_EQ(o->mode, c.mode) << problem;
        std::vector<std::string> ports;
        // The ports are gathered as plain strings to be compared with the table in order, as both
        // sides are then of one type.
        for (const Target& t : o->ports) ports.push_back(t.port);
        EXPECT_EQ(ports, c.ports);
        EXPECT_EQ(o->image, c.image);
        EXPECT_EQ(o->retries, c.retries);
        EXPECT_EQ(o->fields, c.fields);
        // No case here mentions trace, so the file's "yes", another way to say true, has to show
        // in every one.
        EXPECT_TRUE(o->trace) << "a switch the file sets stays set";
    }
    std::string problem;
    // The file's shift=1 is not what is objected to, since the command line may replace it. The
    // clash is between 2 and 3, both given on the line.
    const std::vector<std::string> twice = {"--config", "s.conf",  "--field",
                                            "shift=2",  "--field", "shift=3"};
    EXPECT_FALSE(ParseFlashOptions(twice, &problem, reader));
    EXPECT_EQ(problem, "--field shift was given twice with different values")
        << "within the command line a key still says one thing";
}

// The names a station's file may hold are said when it holds another; that
// list and the table must name the same options.
TEST(FlashOptions, TheUnknownSettingNamesTheOptionsAFileMayHold) {
    std::string listed = Text(FlashText::kConfigUnknown);
    // Cuts off everything up to and including " holds ", which is 7 characters long, so that the
    // list of names is left.
    listed = listed.substr(listed.find(" holds ") + 7);
    std::set<std::string> said;
    for (std::size_t from = 0; from < listed.size();) {
        // Names are parted by ", " and the last two by " and ". The nearer one ends the name; a
        // search that finds nothing gives npos, the largest value, and so loses to one that does.
        const std::size_t end = std::min(listed.find(", ", from), listed.find(" and ", from));
        said.insert(listed.substr(from, end - from));
        // Steps over either separator by way of its last space. In "port, ports-from" the name
        // ends at 4, the space is at 5 and the next name begins at 6; in "station and field" these
        // are 7, 11 and 12. After the last name `from` is npos, which ends the loop.
        from = end == std::string::npos ? end : listed.find(' ', end + 1) + 1;
    }
    std::set<std::string> inConfig;
    for (const OptionFacts& f : FlashOptionFacts()) {
        // The traits are bits, and this one marks an option that a station's file may set.
        if (f.traits & kInConfig) inConfig.insert(f.name);
    }
    // Equal sets catch both slips: an option added to the table and not to the message, and a name
    // in the message that the table does not let into a file.
    EXPECT_EQ(said, inConfig);
}

// The figures' file and the fields that label them, from the station's file
// and the command line alike.
TEST(FlashOptions, MetricsAreLabelledWithFieldsTheStationNames) {
    // Three fields and one label: a field becomes a label only when metrics-label names it, so
    // hall and work_order must stay out.
    const std::string file =
        "watch = slot1=/dev/ttyUSB*\n"
        "field = line=3\n"
        "field = hall=B\n"
        "field = work_order=WO-4711\n"
        "metrics = /var/lib/prometheus/node-exporter/line-3.prom\n"
        "metrics-label = line\n";
    const ConfigReader reader = [&](const std::string&, std::string*) {
        return std::optional<std::string>(file);
    };
    std::string problem;
    const std::vector<std::string> alone = {"--config", "line3.conf"};
    const auto o = ParseFlashOptions(alone, &problem, reader);
    ASSERT_TRUE(o) << problem;
    EXPECT_EQ(o->metrics, "/var/lib/prometheus/node-exporter/line-3.prom");
    EXPECT_EQ(o->metricsLabels, std::vector<std::string>{"line"});

    // The command line's labels add to the file's; its file replaces the file's.
    const std::vector<std::string> more = {"--config",  "line3.conf", "--metrics-label", "hall",
                                           "--metrics", "here.prom",  "--metrics-label", "line"};
    const auto o2 = ParseFlashOptions(more, &problem, reader);
    ASSERT_TRUE(o2) << problem;
    EXPECT_EQ(o2->metrics, "here.prom");
    EXPECT_EQ(o2->metricsLabels, (std::vector<std::string>{"line", "hall"}));

    // A label must name a field that is given, and its name has narrower rules than a field's key:
    // "work-order" is a fine field but not a label, because of the '-'. In that case and the next
    // the field is there, so the message has to be about the name and not about a missing field.
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } refused[] = {
        {{"--port", "p", "--field", "line=3", "--metrics-label", "line"},
         "--metrics-label goes with --metrics"},
        {{"--port", "p", "--metrics", "m.prom", "--metrics-label", "line"},
         "--metrics-label line names no field: give --field line=VALUE as well"},
        {{"--port", "p", "--metrics", "m.prom", "--field", "work-order=1", "--metrics-label",
          "work-order"},
         "--metrics-label work-order: a label's name is made of letters, digits and '_', and "
         "does not begin with a digit or '__'"},
        {{"--port", "p", "--metrics", "m.prom", "--field", "station=x", "--metrics-label",
          "station"},
         "--metrics-label station: the figures have a label of that name"},
        {{"--port", "p", "--metrics", "--json"},
         "--metrics got '--json', which looks like an option; give ./--json for a file named "
         "--json"},
        {{"--port", "p", "--metrics", "a.prom", "--metrics", "b.prom"},
         "--metrics was given twice with different values"},
    };
    for (const auto& c : refused) {
        std::string said;
        EXPECT_FALSE(ParseFlashOptions(c.args, &said)) << c.problem;
        // The whole message is compared, as several of these cases begin with the same option and
        // differ only in the reason.
        EXPECT_EQ(said, c.problem);
    }
}

// Fields and the station's name go into every record as given, so they must
// be text: a control byte or a byte that is not UTF-8 is refused at once.
TEST(FlashOptions, FieldsAndStationMustBeText) {
    // A quote, a backslash and two-byte letters are plain text and pass. "K\xF6hler" is how
    // Latin-1 writes the name, and a lone 0xF6 is not valid UTF-8. The message names the offending
    // byte. "Stra\xC3\x9F" is cut off before the 'e', which the hex escape would otherwise take in
    // as a digit.
    const struct {
        std::vector<std::string> args;
        const char* problem;  // empty: taken
    } cases[] = {
        {{"--field", "note=a\"b\\c K\xC3\xB6hler"}, ""},
        {{"--station",
          "Stra\xC3\x9F"
          "e 3"},
         ""},
        {{"--field", "note=tab\there"},
         "--field note: the value holds 0x09; a field is UTF-8 text without control characters"},
        {{"--field", "op=K\xF6hler"},
         "--field op: the value holds 0xF6, not UTF-8; a field is UTF-8 text without control "
         "characters"},
        {{"--station", "line\x1B[2J"},
         "--station 'line\x1B[2J' holds 0x1B; a station's name is UTF-8 text without control "
         "characters"},
    };
    for (const auto& c : cases) {
        // A port comes first in each case, so that the arguments are complete and the field or the
        // name is the one thing that can be refused.
        std::vector<std::string> args = {"--port", "p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string problem;
        // An empty text in the table means that the options must be accepted; the next line then
        // also requires that no problem was written.
        EXPECT_EQ(ParseFlashOptions(args, &problem).has_value(), *c.problem == '\0') << problem;
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace brennix::flash
