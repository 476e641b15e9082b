#pragma once
// The ids of the updater's resources and of the update dialog's controls.

// Dialog template.
constexpr unsigned IDD_UPDATE_DIALOG = 102;

// Icon and bitmaps.
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDB_PROGRESS_FILL = 129;
constexpr unsigned IDB_PROGRESS_TRACK = 130;
constexpr unsigned IDB_BACKGROUND = 131;
constexpr unsigned IDB_CANCEL_STRIP = 132;
constexpr unsigned IDB_MINIMISE_STRIP = 133;

// Controls of the update dialog (2 is the platform's IDCANCEL).
constexpr int IDC_FILE_PROGRESS = 1000;
constexpr int IDC_STATUS_FIRST = 1001;
constexpr int IDC_TOTAL_PROGRESS = 1003;
constexpr int IDC_STATUS_SECOND = 1004;
constexpr int IDC_MINIMISE = 1005;
