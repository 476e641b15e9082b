#include "product/texts.h"

#include "platform/base/text.h"

// TEXT(name, value)
#define PELLUVAR_TEXTS(TEXT)                                                                       \
    /* The update dialog and its boxes. */                                                         \
    TEXT(kPlatformNameDefault, "休闲棋牌平台")                                                     \
    TEXT(kWindowTitle, "{}更新中……")                                                               \
    TEXT(kNoLobbyStarted, "游戏更新失败,请先执行大厅")                                             \
    TEXT(kBadCommandLine, "大厅传参错误")                                                          \
    TEXT(kFailureCaptionDefault, "更新失败，请到{}下载最新版本")                                   \
    TEXT(kLeftOutBox, "有 {} 个文件未能安装，下次启动时将再次更新")                                \
    TEXT(kCheckFailedBox, "更新游戏文件：{}失败！")                                                \
    TEXT(kCheckFailedCaption, "连接服务器失败")                                                    \
    TEXT(kZeroSizeCaption, "文件大小错误, FileSize== 0")                                           \
    TEXT(kInstallStarting, "开始安装更新，请稍候...")                                              \
    TEXT(kDownloadFailed, "下载 {} 文件失败")                                                      \
    TEXT(kDownloadFailedBecause, "下载 {} 文件失败：{}")                                           \
    /* The log's header, the check and the start. */                                               \
    TEXT(kLogHeaderTitle, "《 {} 》更新中……")                                                      \
    TEXT(kLogHeaderBuilt, "编译日期---{}---{}")                                                    \
    TEXT(kLogHeaderStarted, "程序执行时间---{}---")                                                \
    TEXT(kLogCheck, "分析UEL：{}")                                                                 \
    TEXT(kLogNothingToDo, "不需要更新直接退出")                                                    \
    TEXT(kLogUpdateId, "更新ID为：{} ")                                                            \
    TEXT(kLogManifestUnsigned, "清单签名未通过验证：{} ({})")                                      \
    TEXT(kLogManifestFailedBecause, "清单读取失败：{} ({})")                                       \
    /* The download pass. */                                                                       \
    TEXT(kLogErrorStatus, "下载错误 HTTP {} -- {}")                                                \
    TEXT(kLogErrorPageHtml, "下载错误 szErrorHtml1 -- {}")                                         \
    TEXT(kLogErrorPageDoctype, "下载错误 {}")                                                      \
    TEXT(kLogErrorPageXhtml, "下载错误 szErrorHtml3 -- {}")                                        \
    TEXT(kLogPackageTooLarge, "下载错误 {} -- 文件包超过 {} 字节")                                 \
    TEXT(kLogCannotWrite, "打开要写入的文件 -1")                                                   \
    TEXT(kLogCannotDecode, "解压缩错误 -2")                                                        \
    TEXT(kLogDecodeWriteFailed, "解压缩写入失败：{}")                                              \
    TEXT(kLogDownloadFailed, "下载失败：{}")                                                       \
    TEXT(kLogRetry, "下载中断，{} 秒后从第 {} 字节继续：{}")                                       \
    TEXT(kLogPatchFailed, "补丁不可用，改为下载完整文件：{}")                                      \
    TEXT(kLogContentMissing, "内容地址没有文件包：{}，改用：{}")                                   \
    TEXT(kLogKeptBytesWrong, "续传的文件校验失败，重新下载完整文件：{}")                           \
    /* The installation pass. */                                                                   \
    TEXT(kLogDigestMismatch, "MD5 覆盖对比失败：szSrcFile = {}")                                   \
    TEXT(kLogNotMoved, "安装文件失败：{}")                                                         \
    TEXT(kLogNotMovedBecause, "安装文件失败：{} ({})")                                             \
    TEXT(kLogSomeDigestsFailed, "有部分文件MD5 校验失败：nCount = {} nMD5 = {}")                   \
    TEXT(kLogLeftOut, "有 {} 个文件未能安装：校验失败 {} 个，无法移入安装目录 {} 个")              \
    /* The log's last line: how the run ended. */                                                  \
    TEXT(kLogRunEnd, "运行结束：{}")                                                               \
    TEXT(kRunEndInstalled, "已安装 {} 个文件")                                                     \
    TEXT(kRunEndLeftOut, "，有 {} 个文件未能安装")                                                 \
    TEXT(kRunEndFailed, "下载失败：{}")                                                            \
    TEXT(kRunEndCancelled, "已取消")                                                               \
    TEXT(kRunEndClosedWhileUpdating, "窗口在更新完成前关闭")                                       \
    TEXT(kRunEndClosedBeforeLobby, "窗口在大厅关闭前关闭，未开始下载")                             \
    TEXT(kRunEndNotStarted, "未开始更新")                                                          \
    TEXT(kRunEndCheckFailed, "清单检查失败")                                                       \
    TEXT(kRunEndNothingToDo, "不需要更新")                                                         \
    /* The launcher. */                                                                            \
    TEXT(kLaunchFailed, "安装包启动更新重新失败,{},错误代码 {}")

namespace texts {

// A const at namespace scope is internal to its file unless declared extern; spelling it out here
// keeps the definition visible to the other files. With an initializer this is a definition, not
// just a declaration.
#define PELLUVAR_DEFINE_TEXT(name, value) extern const char name[] = value;
// The arrays are initialized from literals at compile time, so they can be used even while other
// files' static objects are being constructed.
PELLUVAR_TEXTS(PELLUVAR_DEFINE_TEXT)
#undef PELLUVAR_DEFINE_TEXT

const char* const kShellFailures[32] = {
    "内存不足",                                   // 0
    "功能无效",                                   // 1
    "文件名错误",                                 // 2
    "路径名错误",                                 // 3
    "打开的文件过多",                             // 4
    "拒绝访问",                                   // 5
    "句柄无效",                                   // 6
    "存储控制块已损坏",                           // 7
    "内存不足",                                   // 8
    "存储控制块地址无效",                         // 9
    "环境错误",                                   // 10
    "EXE 文件无效",                               // 11
    "访问码无效",                                 // 12
    "数据无效",                                   // 13
    "存储空间不足",                               // 14
    "找不到指定的驱动器",                         // 15
    "无法删除目录",                               // 16
    "无法将文件移到不同的磁盘驱动器",             // 17
    "没有更多文件",                               // 18
    "介质受写入保护",                             // 19
    "找不到指定的设备",                           // 20
    "设备未就绪",                                 // 21
    "设备不识别此命令",                           // 22
    "数据错误",                                   // 23
    "命令长度不正确",                             // 24
    "驱动器找不到磁盘上的特定区域或磁道",         // 25
    "EXE 发生共享错误",                           // 26
    "EXE 文件名不完全或无效",                     // 27
    "EXE 超时",                                   // 28
    "DDE 事务失败",                               // 29
    "正在处理其他 DDE 事务而不能完成该 DDE 事务", // 30
    "没有相关联的应用程序",                       // 31
};

// Makes one pass over form and never scans what it has put in, so a value that itself contains
// "{}" is copied as it is. Fill("a{}b{}", {"x"}) gives "axb{}", and values beyond the last "{}"
// are ignored. The result owns its bytes; the views need to live only for the call.
std::string Fill(std::string_view form, std::initializer_list<std::string_view> values) {
    std::string out;
    // The 32 is only a guess at the room the values need; longer ones make the string grow.
    out.reserve(form.size() + 32);
    const std::string_view* value = values.begin();
    for (std::size_t i = 0; i < form.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(form[i]);
        // This test must come before the one for a brace. In the bytes 0x81 '{' '}' the brace is
        // the second half of a character; checked on its own it would take a value and leave 0x81
        // without its partner. A lead byte at the very end has no partner and is copied alone
        // below.
        if (pv::IsGbkLead(c) && i + 1 < form.size()) {
            out += form[i];
            out += form[++i];
        } else if (c == '{' && i + 1 < form.size() && form[i + 1] == '}' && value != values.end()) {
            // Takes the value and steps past the "{"; the loop's own step then passes the "}".
            out += *value++;
            ++i;
        } else {
            // A lone brace also lands here, as does a "{" once the values have run out; its "}"
            // follows in the next round.
            out += form[i];
        }
    }
    return out;
}

// The entries only point at their strings, so everything they point to must outlive the returned
// vector: the names from the macro are literals, the values are global constants and the table's
// names are kept in a static vector. The order is that of the macro list, then the table by index.
std::vector<NamedText> AllTexts() {
    std::vector<NamedText> all;
// #name turns the constant's own name into a literal, while the plain name gives its address;
// value is not used in this expansion.
#define PELLUVAR_NAME_TEXT(name, value) all.push_back({#name, name});
    PELLUVAR_TEXTS(PELLUVAR_NAME_TEXT)
#undef PELLUVAR_NAME_TEXT
    static const std::vector<std::string> table_names = [] {
        // Built once, on the first call, and not changed afterwards. Both matter, because c_str()
        // of a short string may point into the string object itself, and a vector that grew would
        // move those objects and leave earlier pointers dangling.
        std::vector<std::string> names;
        for (int i = 0; i < 32; ++i)
            names.push_back("kShellFailures" + std::to_string(i));
        return names;
    }();
    // One index picks both halves: 5 pairs "kShellFailures5" with kShellFailures[5]. The bounds of
    // both loops and the array's size must change together, or this reads past an end.
    for (int i = 0; i < 32; ++i)
        all.push_back({table_names[static_cast<std::size_t>(i)].c_str(), kShellFailures[i]});
    return all;
}

} // namespace texts
