object Form1: TForm1
  object AF: TArchiveFile
    FileName = #0
    OutputSize = 0
    Options.w = #0
    Options.jo = #0
    Options.job = #0
    Options.jyc = -1
    Options.jz = #0
    Options.gr = #0
    Options.gyd = #0
    Options.gye = #0
    Options.gyt = #0
    Options.gyw = #0
    Options.ResFileUsage = [ruOnPack, ruOnUnpack, ruOnRemoveItem]
    Options.StreamSeparator = ';#'
    ArchiverType = atZip
  end
  object FolderDlg1: TFolderDlg
  end
end
