object Form1: TForm1
  object FolderDlg1: TFolderDlg
  end
end
