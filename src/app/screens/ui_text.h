// The string table of the desktop wizard: every text the user sees, looked up by number, so
// that a language file can replace any of them. The built-in English table is complete;
// a language file replaces the texts it names and leaves the others in English.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// X(name, number, English text). Numbers are what the language files' <string id="..."> use,
// so they never change once shipped. "%1", "%2" are filled in by the caller.
#define VELMORA_UI_TEXTS(X)                                                                                  \
  X(NextButton, 1001, "Next >")                                                                              \
  X(NextTip, 1002, "Continue to the next step.")                                                             \
  X(SaveButton, 1003, "Save >")                                                                              \
  X(SaveTip, 1004, "Check the files you want to recover and click to save.")                                 \
  X(BackButton, 1005, "< Back")                                                                              \
  X(BackTip, 1006, "Back to the previous step.")                                                             \
  X(HomeButton, 1007, "Home")                                                                                \
  X(HomeTip, 1008, "Return to main interface.")                                                              \
  X(HelpButton, 1009, "Help")                                                                                \
  X(UpdateButton, 1010, "Update")                                                                            \
  X(AlreadyRunning, 1011, "This program is already running!")                                                \
  X(SetLocaleFailed, 1012, "Set locale failed.")                                                             \
  X(AddYourLanguage, 1013, "+Add Your Lang.")                                                                \
  X(AddLanguageHelp, 1014,                                                                                   \
    "Each language is an XML file of the program's texts. Copy a file of src/app/lang/, translate its "      \
    "values and send it to the project.")                                                                    \
  X(HelpText, 1015,                                                                                          \
    "Pick the card or its disk image and press Next. The card is only read: the files you choose are "       \
    "saved to another place.")                                                                               \
  X(WorkerCrashed, 1016, "The program stopped unexpectedly. Its log is in %1/ostrellog.log.")                \
  X(ReportHeader, 1901,                                                                                      \
    "%1 has encountered a problem and needs to close.  We are sorry for the inconvenience.")                 \
  X(ReportWorkLost, 1902,                                                                                    \
    "If you were in the middle of something, the information you were working on might be lost.")            \
  X(ReportTellUs, 1903, "Please tell us about this problem.")                                                \
  X(ReportCreated, 1904,                                                                                     \
    "We have created an error report that you can send to us.  We will treat this report as "                \
    "confidential and anonymous.")                                                                           \
  X(ReportDiagnose, 1905,                                                                                    \
    "To help us diagnose the cause of this error and improve this software, please describe what you "       \
    "were doing when this error occurred, and send this report to us.")                                      \
  X(ReportDescribe, 1906, "Describe what you were doing when the error occurred  (optional):")               \
  X(ReportSeeContents, 1907, "To see what this report contains,")                                            \
  X(ReportClickHere, 1908, "Click Here.")                                                                    \
  X(ReportSend, 1909, "Send Error Report")                                                                   \
  X(ReportDontSend, 1910, "Don't Send")                                                                      \
  X(ReportContentsCaption, 1911, "Error Report Contents")                                                    \
  X(ReportUncheck, 1912, "Please uncheck any file you do not wish to send.")                                 \
  X(ReportDoubleClick, 1913, "Double-click a file to view its contents.")                                    \
  X(ReportColumnName, 1914, "Name")                                                                          \
  X(ReportColumnDescription, 1915, "Description")                                                            \
  X(ReportColumnType, 1916, "Type")                                                                          \
  X(ReportColumnSize, 1917, "Size")                                                                          \
  X(ReportLogFile, 1918, "log file")                                                                         \
  X(ReportDumpFile, 1919, "crash dump file")                                                                 \
  X(ReportTextDocument, 1920, "Text Document")                                                               \
  X(ReportDmpFile, 1921, "DMP File")                                                                         \
  X(ReportNothingChosen, 1922,                                                                               \
    "Please select a file to send, or enter  \na message describing the problem.")                           \
  X(ReportNotSent, 1923, "The error report was not sent.  Please send the file\n    '%1'\nto %2.")           \
  X(ReportSubject, 1924, "Error report for %1")                                                              \
  X(ReportNoDump, 1925, "No crash dump was written, so the report can send the log only.")                   \
  X(ReportNoFiles, 1926, "Neither a crash dump nor a log was found; you can still send a description.")      \
  X(ReportNoStateFolder, 1928,                                                                               \
    "The folder for crash reports ($XDG_STATE_HOME/velmora) cannot be made, so no files can be sent; "       \
    "you can still send a description.")                                                                     \
  X(AskForRight, 1930,                                                                                       \
    "Reading %1 needs permission. Restart the program with that permission? You will be asked for "          \
    "an administrator's password.")                                                                          \
  X(NoPolkitForRight, 1931,                                                                                  \
    "Reading %1 needs permission, and pkexec is not installed to ask for it. Add your user to group "        \
    "disk (sudo usermod -aG disk $USER, then log in again), or start the program as root.")                  \
  X(RightRefused, 1932, "The permission to read %1 was not given.")                                          \
  X(ReportSave, 1933, "Save Error Report")                                                                   \
  X(ReportSaved, 1934,                                                                                       \
    "No address is set for error reports, so the report was not mailed. It is saved as:\n%1\nIts path is "   \
    "copied to the clipboard: attach the file to a message of your own.")                                    \
  X(ReportSaveCaption, 1935, "Save the error report as")                                                     \
  X(ReportStartAgain, 1936, "Start the wizard again")                                                        \
  X(ReportArchiveFailed, 1927,                                                                               \
    "The report archive cannot be written:\n%1\nMake its folder writable, or uncheck the files and "         \
    "send the description alone.")                                                                           \
  X(SelectDescription, 1101, "Please select the drive you want to recover.")                                 \
  X(NoCardDetected, 1102, "No card detected. Please connect your card and click the 'Refresh' button.")      \
  X(SelectNextTip, 1103, "Click this when you have the drive selected.")                                     \
  X(AdvancedSettings, 1104, "Advanced Settings")                                                             \
  X(AdvancedSettingsTip, 1105, "Tune recovery settings in \"Advanced Settings\" dialog.")                    \
  X(Refresh, 1106, "Refresh")                                                                                \
  X(RefreshTip, 1107, "Search newly connected devices.")                                                     \
  X(ShowLocalDrives, 1108, "Show Local Drives")                                                              \
  X(ShowLocalDrivesTip, 1109, "Show/Hide local drives.")                                                     \
  X(OpenDiskImage, 1110, "Open Disk Image...")                                                               \
  X(OpenDiskImageTip, 1111, "Scan a disk image file, such as a copy of a card made with dd.")                \
  X(ColumnDrive, 1112, "Drive")                                                                              \
  X(ColumnCapacity, 1113, "Capacity")                                                                        \
  X(ColumnInformation, 1114, "Information")                                                                  \
  X(NeedsPermission, 1115, "Needs permission to read: run as root or as a member of group disk")             \
  X(RefusedEvenToRoot, 1119,                                                                                 \
    "Cannot be opened, even as root: a container, a security policy or a lock keeps it away")                \
  X(NoCardInReader, 1120, "No card in the reader: insert one and click Refresh")                             \
  X(DeviceInUse, 1121, "In use: another program holds it open. Close that program and click Refresh")        \
  X(DeviceCannotOpen, 1122, "Cannot be opened: %1")                                                          \
  X(NoFilesFound, 1116, "No files found")                                                                    \
  X(CannotOpenImage, 1117, "The disk image cannot be opened: %1")                                            \
  X(DiskImageFiles, 1118,                                                                                    \
    "Disk images (*.img *.dd *.raw *.bin *.iso *.E01 *.e01 *.Ex01 *.vhd *.vhdx *.vmdk *.qcow2 *.qcow *.000 " \
    "*.001 *.aa);;All files (*)")                                                                            \
  X(FullScanCaption, 1201, "Full Scan")                                                                      \
  X(FilesIdentified, 1202, "Files identified:")                                                              \
  X(TotalFilesFound, 1203, "Entries and carved files seen:")                                                 \
  X(FatBootRecords, 1204, "FAT boot records:")                                                               \
  X(FatFolders, 1205, "FAT folders:")                                                                        \
  X(NtfsBootRecords, 1206, "NTFS boot records:")                                                             \
  X(NtfsFileRecords, 1207, "NTFS file records:")                                                             \
  X(ElapsedTime, 1208, "Elapsed time:")                                                                      \
  X(TimeLeft, 1209, "Time left:")                                                                            \
  X(Calculating, 1210, "Calculating...")                                                                     \
  X(ShowHideDetails, 1211, "Show/Hide details")                                                              \
  X(Cancel, 1212, "Cancel")                                                                                  \
  X(StopSearching, 1213, "Do you want to stop searching?")                                                   \
  X(SearchingCaption, 1214, "Searching")                                                                     \
  X(Cancelling, 1215, "Cancelling...")                                                                       \
  X(BuildCaption, 1216, "Building directory tree")                                                           \
  X(AbortBuilding, 1217, "Abort building?")                                                                  \
  X(BrowserDescription, 1301, "Double click on the file to preview; select files to recover")                \
  X(SearchFiles, 1302, "Search Files")                                                                       \
  X(SearchFilesTip, 1303, "Generate a list of files matching specific criteria.")                            \
  X(FindFile, 1304, "Find File")                                                                             \
  X(FindFileTip, 1305, "Locate file in the list by its name.")                                               \
  X(Thumbnail, 1306, "Thumbnail")                                                                            \
  X(ThumbnailTip, 1307, "Toggle files list in Thumbnail mode.")                                              \
  X(Up, 1308, "Up")                                                                                          \
  X(UpTip, 1309, "Move up to the parent folder (Backspace).")                                                \
  X(SelectAll, 1310, "Select All")                                                                           \
  X(SelectAllTip, 1311, "Select all items in the files list.")                                               \
  X(DeselectAll, 1312, "Deselect All")                                                                       \
  X(DeselectAllTip, 1313, "Deselect all items in the files list.")                                           \
  X(ColumnName, 1314, "Name")                                                                                \
  X(ColumnSize, 1315, "Size")                                                                                \
  X(ColumnFileType, 1316, "File Type")                                                                       \
  X(ColumnModified, 1317, "Modification Time")                                                               \
  X(ColumnFilesCount, 1318, "Files Count")                                                                   \
  X(ColumnCreated, 1319, "Create Time")                                                                      \
  X(ColumnAccessed, 1320, "Last Access Time")                                                                \
  X(FilesTab, 1321, "Files")                                                                                 \
  X(LegendUnknown, 1322, "Unknown")                                                                          \
  X(LegendUnknownTip, 1323, "Unknown(Lost) folder")                                                          \
  X(LegendDeleted, 1324, "Deleted")                                                                          \
  X(LegendDeletedTip, 1325, "Deleted file/folder")                                                           \
  X(LegendRaw, 1326, "Raw")                                                                                  \
  X(LegendRawTip, 1327, "RAW files are the files that are not referenced by file system structures.")        \
  X(LegendCompressed, 1328, "Compressed")                                                                    \
  X(LegendCompressedTip, 1329, "Blue text represent Compressed file")                                        \
  X(LegendEncrypted, 1330, "Encrypted")                                                                      \
  X(LegendEncryptedTip, 1331, "Green text represent Encrypted file")                                         \
  X(SummaryTotal, 1332, "Total %1 in %2 files, ")                                                            \
  X(SummarySelected, 1333, "Selected %1 in %2 files.")                                                       \
  X(ConfirmLeave, 1334, "Are you sure you want to leave this interface? You'll need to do the scan again. ") \
  X(CheckFilesToSave, 1335, "Please check the files that you want to save")                                  \
  X(SearchTabCaption, 1336, "Search Files (%1) ")                                                            \
  X(RecoverFile, 1337, "Recover file")                                                                       \
  X(PartialScan, 1338, "Scan stopped at %1% — results are partial")                                          \
  X(LegendDamaged, 1339, "Damaged")                                                                          \
  X(LegendDamagedTip, 1340, "Some sectors of this file could not be read: it is saved with zeros there.")    \
  X(DamagedMark, 1341, "damaged")                                                                            \
  X(NameGuessedTip, 1342,                                                                                    \
    "The first letter of this deleted name was guessed from the other names of its folder.")                 \
  X(FoundVolumeMark, 1343, " [found]")                                                                       \
  X(ColumnState, 3150, "State")                                                                              \
  X(ColumnVerdict, 3151, "Verdict")                                                                          \
  X(StateLive, 3152, "Live")                                                                                 \
  X(StateDeleted, 3153, "Deleted")                                                                           \
  X(StateFound, 3154, "Found")                                                                               \
  X(StateGuessed, 3155, "Guessed")                                                                           \
  X(VerdictIntact, 3156, "Intact")                                                                           \
  X(VerdictDamaged, 3157, "Damaged")                                                                         \
  X(VerdictOverwritten, 3158, "Overwritten")                                                                 \
  X(VerdictUnchecked, 3159, "Unchecked")                                                                     \
  X(VerdictChecking, 3160, "Checking…")                                                                      \
  X(HideOverwritten, 3161, "Hide overwritten")                                                               \
  X(HideOverwrittenTip, 3162, "Hide deleted files whose clusters now belong to other files.")                \
  X(DeletedOnly, 3163, "Deleted only")                                                                       \
  X(DeletedOnlyTip, 3164,                                                                                    \
    "Show only files that the file system no longer lists: deleted, found and guessed.")                     \
  X(FilterAllKinds, 3165, "All files")                                                                       \
  X(FilterPictures, 3166, "Pictures")                                                                        \
  X(FilterVideos, 3167, "Videos")                                                                            \
  X(FilterDocuments, 3168, "Documents")                                                                      \
  X(LeftOutOverwritten, 3169, "%1 overwritten files were left out; check them to save them anyway.")         \
  X(LeftOutOverwrittenOne, 3170, "%1 overwritten file was left out; check it to save it anyway.")            \
  X(OverwrittenMark, 3171, "overwritten")                                                                    \
  X(ContentChecks, 3172, "Check each file's content for its verdict")                                        \
  X(ContentChecksTip, 3173,                                                                                  \
    "Off: files are judged by the file system alone and read for nothing else; the rest say unchecked.")     \
  X(LocationGuessedTip, 1345,                                                                                \
    "A guessed place of the deleted entry above: a file of its type and size found where its first cluster " \
    "would lie if the entry had lost the high half of it.")                                                  \
  X(SummaryTotalOne, 1344, "Total %1 in %2 file, ")                                                          \
  X(SummarySelectedOne, 1346, "Selected %1 in %2 file.")                                                     \
  X(FindCaption, 1401, "Find file by name")                                                                  \
  X(FindName, 1402, "Find Name:")                                                                            \
  X(MatchCase, 1403, "Match Case")                                                                           \
  X(WholeWord, 1404, "Whole Word")                                                                           \
  X(FindNext, 1405, "Find Next")                                                                             \
  X(Close, 1406, "Close")                                                                                    \
  X(NoMoreFilesFound, 1407, "No more files found.")                                                          \
  X(SearchNameLabel, 1501, "File Name, part of file name or file mask:")                                     \
  X(AutoSelectFiles, 1502, "Auto select files")                                                              \
  X(SearchLocation, 1503, "Search location:")                                                                \
  X(CriterionType, 1504, "Type")                                                                             \
  X(CriterionDate, 1505, "Date")                                                                             \
  X(DateModified, 1506, "Modified")                                                                          \
  X(DateCreated, 1507, "Created")                                                                            \
  X(DateAccessed, 1508, "Accessed")                                                                          \
  X(InLast, 1509, "in last")                                                                                 \
  X(Months, 1510, "month.")                                                                                  \
  X(Days, 1511, "days.")                                                                                     \
  X(DateFrom, 1512, "from")                                                                                  \
  X(DateUpTo, 1513, "up to")                                                                                 \
  X(CriterionSize, 1514, "Size")                                                                             \
  X(SmallerThan, 1515, "Smaller than")                                                                       \
  X(BiggerThan, 1516, "Bigger than")                                                                         \
  X(Kilobytes, 1517, "KB")                                                                                   \
  X(OtherParameters, 1518, "Other Parameters:")                                                              \
  X(CaseSensitive, 1519, "Case sensitive")                                                                   \
  X(IncludeEncrypted, 1520, "Include encrypted files")                                                       \
  X(NoFilesMatching, 1521, "No files found matching your criteria.")                                         \
  X(AllFiles, 1522, "(All Files)")                                                                           \
  X(Ok, 1523, "OK")                                                                                          \
  X(SettingsCaption, 1601, "Advanced Settings")                                                              \
  X(Default, 1602, "Default")                                                                                \
  X(RawPage, 1603, "RAW")                                                                                    \
  X(RecoverRaw, 1604, "Recover RAW files:")                                                                  \
  X(MaximalFileSize, 1605, "Maximal file size:")                                                             \
  X(Bytes, 1606, "Bytes.")                                                                                   \
  X(RecoverRawOnly, 1607, "Recover RAW files only")                                                          \
  X(ExtraTypes, 1608, "Extra Search for known file Types:")                                                  \
  X(SavePathCaption, 1701, "Select path to save files")                                                      \
  X(SavePathSelected, 1702, "You have %1 selected in %2 files")                                              \
  X(SavePathSpace, 1703, "Required Space: %1     Free Space:%2     Total Space:%3")                          \
  X(SameDiskQuestion, 1704,                                                                                  \
    "The destination path you have selected is on the source partition/disk. We strongly suggest you use "   \
    "another drive.\n Do you want to continue?")                                                             \
  X(LargeFileOnFat, 1705,                                                                                    \
    "The file system of the destination volume is FAT, \n FAT format can't support single file larger than " \
    "4GB, \nPlease save on the NTFS volume or other volumes that support single file larger than 4GB.")      \
  X(FreeSpaceShort, 1706, "The free space is not enough, please select other drives!")                       \
  X(SavingCaption, 1707, "Saving files")                                                                     \
  X(SavingTimeLeft, 1708, "Estimated Time Left:")                                                            \
  X(SavingElapsed, 1709, "Elapsed Time:")                                                                    \
  X(SavedSize, 1710, "Saved Data Size:")                                                                     \
  X(TotalSize, 1711, "Total Data Size:")                                                                     \
  X(SavingFileName, 1712, "Saving File Name:")                                                               \
  X(QuitSaving, 1713, "Quit Saving?")                                                                        \
  X(StoppingSave, 1714, "Stopping after the current file...")                                                \
  X(ResultCaption, 1715, "Saving result")                                                                    \
  X(SaveCancelled, 1716, "Save is cancelled.")                                                               \
  X(SaveCompleted, 1717, "Saving is completed.")                                                             \
  X(FilesRecovered, 1718, "%1 files have already been recovered.")                                           \
  X(TotalRecovered, 1719, "Total recovered size %1.")                                                        \
  X(FilesSavedIn, 1720, "Files are saved in: ")                                                              \
  X(OpenSavedPath, 1721, "Open Saved Path")                                                                  \
  X(FilesNotSaved, 1722, "%1 files could not be saved:")                                                     \
  X(RecoveringCaption, 1723, "Recovering...")                                                                \
  X(AbortingCaption, 1724, "Aborting...")                                                                    \
  X(Abort, 1725, "Abort")                                                                                    \
  X(RecoverFailed, 1726, "Failed to recover this file.")                                                     \
  X(RecoverCompleted, 1727, "Recovery completed.")                                                           \
  X(AllFilesFilter, 1728, "All Files (*)")                                                                   \
  X(FilesSavedCount, 1729, "%1 files saved, %2.")                                                            \
  X(FilesDamagedCount, 1730, "%1 of them damaged: some sectors could not be read (zeros there).")            \
  X(FilesFailedCount, 1731, "%1 files could not be saved.")                                                  \
  X(FilesSkippedCount, 1732, "%1 files were not saved: the save stopped before them.")                       \
  X(SavedBeforeStop, 1733, "%1 files were saved before the save stopped.")                                   \
  X(FolderGone, 1734, "The folder you chose is no longer there:\n%1\nPlease choose a folder again.")         \
  X(SavePathSelectedOne, 1735, "You have %1 selected in %2 file")                                            \
  X(FilesSavedCountOne, 1736, "%1 file saved, %2.")                                                          \
  X(FilesFailedCountOne, 1737, "%1 file could not be saved.")                                                \
  X(FilesSkippedCountOne, 1738, "%1 file was not saved: the save stopped before it.")                        \
  X(SavedBeforeStopOne, 1739, "%1 file was saved before the save stopped.")                                  \
  X(CannotPreview, 1801, "Cannot preview this file.")                                                        \
  X(CannotPreviewFolder, 1802, "Cannot preview directory.")                                                  \
  X(CannotPreviewEncrypted, 1803, "Cannot preview encrypted file.")                                          \
  X(PreviewTooBig, 1804, "The file is too big to preview. (Max size: 80M)")                                  \
  X(PreviewFailed, 1805, "File preview fail.")                                                               \
  X(LoadingCaption, 1806, "Loading...")                                                                      \
  X(PreviewCaption, 1807, "File Preview - %1")                                                               \
  X(TextTab, 1808, " Text ")                                                                                 \
  X(HexTab, 1809, " Hex ")                                                                                   \
  X(PictureTab, 1810, " Picture ")                                                                           \
  X(NotAPicture, 1811, "This file cannot be displayed as a picture.")                                        \
  X(PreviewFile, 1812, "Preview file")                                                                       \
  X(NewFolder, 3050, "New Folder")                                                                           \
  X(NewFolderName, 3051, "Name of the new folder:")                                                          \
  X(NewFolderFailed, 3052, "The folder cannot be made: %1")                                                  \
  X(BrowseFolder, 3053, "Browse...")                                                                         \
  X(ChooseFolderFirst, 3054, "Type or choose the folder to save the files in.")                              \
  X(ColumnFolder, 3055, "Folder")                                                                            \
  X(VideoDuration, 3056, "Duration: %1")                                                                     \
  X(WholeCard, 3057, "The whole card")                                                                       \
  X(SaveScan, 3000, "Save scan…")                                                                            \
  X(SaveScanTip, 3001, "Keep this scan in a file, to open it again later without reading the card again.")   \
  X(OpenScan, 3002, "Open scan…")                                                                            \
  X(OpenScanTip, 3003, "Open a saved scan with its card or disk image, without scanning again.")             \
  X(ScanFiles, 3004, "Saved scans (*.vscan)")                                                                \
  X(UseSavedScan, 3005, "Use the saved scan")                                                                \
  X(ScanAgain, 3006, "Scan again")                                                                           \
  X(SavedScanOffer, 3007,                                                                                    \
    "A complete scan of this source was saved. Use it instead of reading the whole source again?")           \
  X(StoppedScanOffer, 3008,                                                                                  \
    "The last scan of this source was stopped at %1%. It cannot be taken up where it stopped: the source "   \
    "is scanned again from the start.")                                                                      \
  X(CannotSaveScan, 3009, "The scan could not be saved: %1")                                                 \
  X(CannotOpenScan, 3010, "The saved scan cannot be opened: %1")                                             \
  X(FindScanSource, 3011,                                                                                    \
    "None of the listed sources is the one this scan was made of (%1 sectors). Choose its disk image file.")

// The enumerator's value is the text's number itself, so static_cast<int>(UiText::NextButton) is
// 1001, the key used in both the installed map and the English table. The values have gaps and do
// not rise steadily, so they cannot serve as array indexes or loop bounds; walk AllUiTexts()
// instead. To add a text, add one row to VELMORA_UI_TEXTS and nothing here. A name used twice
// stops the build, but a number used twice does not: the two enumerators would be equal, share one
// translation and both show the English of the earlier row.
enum class UiText : int {
// The english argument is required by the row format but dropped here, so the enum carries no
// text. A long text written as several adjacent literals is still one macro argument, and commas
// inside the quotes do not split it; a comma between the literals would, and the row would then
// have too many arguments.
#define VELMORA_UI_TEXT_ENUM(name, number, english) name = number,
  VELMORA_UI_TEXTS(VELMORA_UI_TEXT_ENUM)
#undef VELMORA_UI_TEXT_ENUM
};

// Every id of the table, in table order.
std::span<const UiText> AllUiTexts();
// The built-in English text of `id` (UTF-8).
std::string_view EnglishText(UiText id);
// Whether `number` names a text of the table: a screen text, or the string-table number of a
// carved type's display name or of a type group, which the RAW type catalogue holds.
bool IsUiTextNumber(int number);

// The texts in force: the language installed last over the built-in English.
class UiStrings {
 public:
  // The one object that the free Text and CountText below read. The class can be constructed
  // elsewhere too, but an Install on such an object changes nothing on screens that use the short
  // forms, so a language has to be installed through this reference. Lookups return copies: a
  // string already fetched stays valid after a later Install, but also keeps the old language, so
  // whoever shows it must ask again to see the new one.
  static UiStrings& Instance();

  // The text of `id` in the installed language, English where the language has none.
  std::string Text(UiText id) const;
  // The installed language's text of number `number`, `english` where it has none (the
  // carved types' names, whose English lives with their analysers).
  std::string TextOr(int number, std::string_view english) const;
  // The text of a count of `count` things: `one` for exactly one, `many` for any other
  // count. A language that words both alike may give `many` only: it then serves for one too.
  std::string CountText(UiText many, UiText one, uint64_t count) const;
  // Replaces the installed language (number -> UTF-8 text); an empty map is English.
  void Install(std::map<int, std::string> texts) { texts_ = std::move(texts); }

 private:
  // Holds just the replaced texts, keyed by number; empty at the start, which means English
  // throughout. The English wording is never copied in, so a missing key is the normal sign to
  // fall back, not an error. Install swaps the whole map: a text given by the previous language
  // but not by the new one returns to English and does not linger. Keys are not checked on the way
  // in, and they may lie outside UiText, since TextOr also finds the names of carved types here.
  std::map<int, std::string> texts_;
};

// Short form for the screens.
inline std::string Text(UiText id) { return UiStrings::Instance().Text(id); }
// The plural id comes first and the singular second. Both have the same type, so swapped arguments
// compile without complaint and give the wrong wording on both sides: a count of 5 would read "%1
// file saved, %2." and a count of 1 "%1 files saved, %2.".
inline std::string CountText(UiText many, UiText one, uint64_t count) {
  // The count only selects the wording and is not written into it. CountText(UiText::SummaryTotal,
  // UiText::SummaryTotalOne, 1) in English returns "Total %1 in %2 file, " with both marks still
  // in place, and the caller fills them in. The mark that takes the number of things differs from
  // text to text: it is %2 in that pair, but %1 in LeftOutOverwritten and LeftOutOverwrittenOne.
  return UiStrings::Instance().CountText(many, one, count);
}

}  // namespace velmora
