// Times one upload press and one download press of a ~100 MiB data folder spread over the 33
// tables against a local pyftpdlib, per phase, and tar -czf + curl -T / curl + tar -xzf doing the
// same job in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/PressRecord.h"
#include "app/Unit1.h"
#include "backup/backup.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

using namespace nb;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Remembers when each status text, cursor change and swap step first happened.
class TimingWindow : public TWindowLayer {
public:
    std::string UserIDText() const override { return "bench"; }
    void SetUserIDText(const std::string&) override {}
    std::string PasswordText() const override { return "secret"; }
    void SetPasswordText(const std::string&) override {}
    void SetStatusText(const std::string& text) override {
        Mark(text.rfind(" speed ") != std::string::npos ? "speed" : text);
    }
    bool ProgressVisible() const override { return true; }
    void SetProgressVisible(bool) override {}
    void SetProgressMax(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void ShowMessage(const std::string& text) override {
        Mark(text);
        last = text;
    }
    void ShowInformation(const std::string& text, const std::string&) override {
        Mark(text);
        last = text;
    }
    void ShowErrorBox(const std::string& text) override {
        Mark(text);
        last = text;
    }
    void SetCursor(TScreenCursor) override {}
    void ProcessMessages() override {}
    void Mark(const std::string& what) { marks.emplace(what, Clock::now()); }
    double Between(const std::string& a, const std::string& b) const {
        auto i = marks.find(a), j = marks.find(b);
        return i == marks.end() || j == marks.end() ? -1 : Seconds(i->second, j->second);
    }
    std::map<std::string, Clock::time_point> marks;
    std::string last;
};

// Table files of text-like content (about 2.5 : 1 under zlib), ~100 MiB in all.
void FillDataFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    size_t perTable = 100u * 1024 * 1024 / 33;
    for (size_t i = 0; i < 33; ++i) {
        std::string name = std::string(DataFilePatterns[i]);
        name.replace(name.size() - 1, 1, "DB");
        std::string bytes = test::RandomBytes(perTable, static_cast<uint32_t>(i + 1));
        for (auto& c : bytes) c = static_cast<char>('A' + (static_cast<unsigned char>(c) % 12));
        test::WriteFile(folder + "/" + name, bytes);
    }
}

double Run(const std::string& command) {
    auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Seconds(t0, Clock::now());
}

}  // namespace

int main() {
    test::PyFtpServer server("bench", "secret");
    if (!server.Running()) {
        std::fprintf(stderr, "no FTP server: %s\n", server.Error().c_str());
        return 1;
    }
    test::TempDir root;
    std::string office = root / "office", home = root / "home";
    FillDataFolder(office);
    std::filesystem::create_directories(home);
    std::string settings = root / "FtpHost.ini";
    test::WriteFile(settings, "[Service]\nFtpHost=127.0.0.1\nFtpPort=" + std::to_string(server.Port()) +
                                  "\nProbeHost=127.0.0.1\nProbeTimeout=2000\n");

    TForm1Environment environment;
    environment.SettingsFile = settings;
    environment.ZipcodeArchive = NB_ZIPCODE_ARCHIVE;

    // Upload from the office.
    TimingWindow up;
    environment.DataFolderOverride = office;
    {
        TForm1 form(up, environment);
        form.FormCreate();
        up.Mark("press");
        form.PressBackup();
        up.Mark("end");
        if (!form.LastPressCompleted()) {
            std::fprintf(stderr, "upload failed: %s\n", up.last.c_str());
            return 1;
        }
    }
    // Download at home.
    TimingWindow down;
    environment.DataFolderOverride = home;
    environment.OnSwapStep = [&down](const std::string& step) { down.Mark(step); };
    {
        TForm1 form(down, environment);
        form.FormCreate();
        down.Mark("press");
        form.PressRestore();
        down.Mark("end");
        if (!form.LastPressCompleted()) {
            std::fprintf(stderr, "download failed: %s\n", down.last.c_str());
            return 1;
        }
    }
    int64_t archiveSize = static_cast<int64_t>(std::filesystem::file_size(home + "/Backup/bench.bck"));

    // The same job with tar and curl.
    std::string url = "ftp://bench:secret@127.0.0.1:" + std::to_string(server.Port()) + "/";
    std::string tgz = root / "office.tgz", got = root / "got.tgz", untar = root / "untar";
    std::filesystem::create_directories(untar);
    double tarC = Run("tar -czf '" + tgz + "' -C '" + office + "' --exclude=./Backup .");
    double curlUp = Run("curl -s -S -T '" + tgz + "' '" + url + "'");
    double curlDown = Run("curl -s -S -o '" + got + "' '" + url + "office.tgz'");
    double tarX = Run("tar -xzf '" + got + "' -C '" + untar + "'");
    int64_t tgzSize = static_cast<int64_t>(std::filesystem::file_size(tgz));

    std::printf("data folder: 33 tables, %.1f MiB\n", 100.0);
    std::printf("upload press   %.2f s: probe+login %.2f, archive %.2f (%.1f MiB), transfer %.2f\n",
                up.Between("press", "end"), up.Between("press", "서버 접속 완료"),
                up.Between("서버 접속 완료", "백업을 완료했습니다."), archiveSize / 1048576.0,
                up.Between("파일을 올리는 중...", "전송을 완료했습니다."));
    std::printf("download press %.2f s: probe+login %.2f, transfer %.2f, verify %.2f, restore %.2f, swap %.2f\n",
                down.Between("press", "end"), down.Between("press", "서버 접속 완료"),
                down.Between("파일을 받는 중...", "전송을 완료했습니다."),
                down.Between("VerifyArchives", "FindReadOnlyFiles"),
                down.Between("RestoreIntoStaging", "SetAsideDataFiles"), down.Between("SetAsideDataFiles", "Done"));
    std::printf("tar -czf + curl -T   %.2f s: tar %.2f (%.1f MiB), curl %.2f\n", tarC + curlUp, tarC,
                tgzSize / 1048576.0, curlUp);
    std::printf("curl + tar -xzf      %.2f s: curl %.2f, tar %.2f\n", curlDown + tarX, curlDown, tarX);
    std::printf("upload press / tar+curl: %.2f; download press / curl+tar: %.2f\n",
                up.Between("press", "end") / (tarC + curlUp), down.Between("press", "end") / (curlDown + tarX));
    return 0;
}
