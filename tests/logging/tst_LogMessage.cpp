// How one record is rendered from its template.
#include "logging/LogMessage.h"

#include <QtTest>

using kalo::pc::LogMessage;

using Vars = QHash<QString, QString>;
// Lets QtMsgType be stored in a QVariant, which the test table needs for its type column.
Q_DECLARE_METATYPE(QtMsgType)

class TestLogMessage : public QObject
{
    Q_OBJECT

private slots:
    void placeholders_data();
    void placeholders();
    void timestamp();
    void variablesAreCopiedAtConstruction();
};

// Each expected text ends in a newline that is absent from the template: toString() adds it, even
// for an empty template.
void TestLogMessage::placeholders_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("file");
    // The alias is needed for the QFETCH of this column, because the comma in QHash<QString,
    // QString> would split the macro's arguments.
    QTest::addColumn<Vars>("vars");
    QTest::addColumn<QString>("expected");

    const QString src = "/home/dev/src/comm/Util.cpp";
    QTest::newRow("template without timestamp")
        << "{type} {msg}" << QtWarningMsg << "hello" << src << Vars() << "W hello\n";
    QTest::newRow("letter debug") << "{type}" << QtDebugMsg << "" << src << Vars() << "D\n";
    QTest::newRow("letter warning") << "{type}" << QtWarningMsg << "" << src << Vars() << "W\n";
    QTest::newRow("letter critical") << "{type}" << QtCriticalMsg << "" << src << Vars() << "C\n";
    QTest::newRow("letter fatal") << "{type}" << QtFatalMsg << "" << src << Vars() << "F\n";
    QTest::newRow("letter info") << "{type}" << QtInfoMsg << "" << src << Vars() << "I\n";
    QTest::newRow("type number of info")
        << "{type_nr}" << QtInfoMsg << "" << src << Vars() << "4\n";
    // 7 is not a value of the enum, so there is no letter for it and {type} is left standing,
    // while {type_nr} still prints the number.
    QTest::newRow("unknown type keeps the letter placeholder")
        << "{type}/{type_nr}" << static_cast<QtMsgType>(7) << "" << src << Vars() << "{type}/7\n";
    QTest::newRow("file is its last path part")
        << "{file}" << QtDebugMsg << "" << src << Vars() << "Util.cpp\n";
    QTest::newRow("file without directory") << "{file}" << QtDebugMsg << ""
                                            << "main.cpp" << Vars() << "main.cpp\n";
    QTest::newRow("no file") << "[{file}]" << QtDebugMsg << ""
                             << "" << Vars() << "[]\n";
    QTest::newRow("function and line") << "{function}:{line} - {msg}" << QtDebugMsg << "x" << src
                                       << Vars() << "void f(int):42 - x\n";
    // The message is inserted before {line} is replaced, so a placeholder inside it is expanded as
    // well. The next row shows the exception: {msg} itself is handled once.
    QTest::newRow("placeholder inside the message")
        << "{msg}" << QtDebugMsg << "{line}" << src << Vars() << "42\n";
    QTest::newRow("message naming msg is not expanded again")
        << "{msg}" << QtDebugMsg << "{msg}" << src << Vars() << "{msg}\n";
    QTest::newRow("every occurrence")
        << "{msg}|{msg}|{type}{type}" << QtCriticalMsg << "a" << src << Vars() << "a|a|CC\n";
    QTest::newRow("thread") << "{thread}" << QtDebugMsg << "" << src << Vars() << "%THREAD%\n";
    QTest::newRow("variables") << "{user}@{host} {msg}" << QtDebugMsg << "hi" << src
                               << Vars{{"user", "bob"}, {"host", "cam"}} << "bob@cam hi\n";
    // Variables are replaced after the message is inserted, so they work inside it too.
    QTest::newRow("variable inside the message")
        << "{msg}" << QtDebugMsg << "by {user}" << src << Vars{{"user", "bob"}} << "by bob\n";
    QTest::newRow("unknown variable stays")
        << "{nope} {msg}" << QtDebugMsg << "hi" << src << Vars{{"user", "bob"}} << "{nope} hi\n";
    QTest::newRow("no variables") << "{user}" << QtDebugMsg << "" << src << Vars() << "{user}\n";
    QTest::newRow("empty template") << "" << QtDebugMsg << "lost" << src << Vars() << "\n";
}

void TestLogMessage::placeholders()
{
    QFETCH(QString, format);
    QFETCH(QtMsgType, type);
    QFETCH(QString, message);
    QFETCH(QString, file);
    QFETCH(Vars, vars);
    QFETCH(QString, expected);

    // The thread id is known only at run time, so the row carries a marker. Message and
    // expectation are made on the same thread and must show the same pointer-style text.
    expected.replace("%THREAD%",
                     QString::asprintf("%p", static_cast<void*>(QThread::currentThreadId())));
    // Rows without variables pass a null pointer instead of an empty hash, so they also cover that
    // case.
    const LogMessage msg(type, message, vars.isEmpty() ? nullptr : &vars, file, "void f(int)", 42);
    QCOMPARE(msg.toString(format, "yyyy"), expected);
    QCOMPARE(msg.getType(), type);
}

void TestLogMessage::timestamp()
{
    const QDateTime before = QDateTime::currentDateTime();
    // The placeholder also appears in the message, so one rendering shows the time twice and both
    // copies must agree.
    const LogMessage msg(QtDebugMsg, "at {timestamp}", nullptr, "f.cpp", "g", 1);
    const QDateTime after = QDateTime::currentDateTime();

    const QString format = "yyyy-MM-dd hh:mm:ss.zzz";
    const QString text = msg.toString("{timestamp} {msg}", format);
    // The format has a space between date and time, hence two runs of non-blank characters in each
    // group.
    const QRegularExpressionMatch m
        = QRegularExpression("^(\\S+ \\S+) at (\\S+ \\S+)\\n$").match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    QCOMPARE(m.captured(1), m.captured(2));
    const QDateTime stamped = QDateTime::fromString(m.captured(1), format);
    QVERIFY(stamped.isValid());
    // The two clock readings enclose the construction, with one millisecond of slack at the lower
    // end.
    QVERIFY(stamped >= before.addMSecs(-1) && stamped <= after);

    // The time is the one of construction, not of rendering.
    QTest::qWait(20);
    // The format includes milliseconds, so after waiting 20 ms a time taken during rendering would
    // differ from the first text.
    QCOMPARE(msg.toString("{timestamp}", format), m.captured(1) + "\n");
}

// The constructor receives a pointer to the hash. Changing the hash afterwards must not show, so
// the rendering gives 1 and not 2, and callers may alter or drop their variables once the message
// exists.
void TestLogMessage::variablesAreCopiedAtConstruction()
{
    Vars vars{{"step", "1"}};
    const LogMessage msg(QtDebugMsg, "", &vars, "", "", 0);
    vars["step"] = "2";
    QCOMPARE(msg.toString("{step}", ""), QString("1\n"));
}

QTEST_GUILESS_MAIN(TestLogMessage)
#include "tst_LogMessage.moc"
