<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>FailureText</name>
    <message>
        <source>読み取る権限がありません</source>
        <translation>you have no permission to read it</translation>
    </message>
    <message>
        <source>ファイルが見つかりません</source>
        <translation>the file was not found</translation>
    </message>
    <message>
        <source>読み込み中に装置のエラーが起きました</source>
        <translation>a device error occurred while reading</translation>
    </message>
    <message>
        <source>フォルダの中を読み込めません</source>
        <translation>The folder cannot be read</translation>
    </message>
    <message>
        <source>写真を開けません</source>
        <translation>The photo cannot be opened</translation>
    </message>
    <message>
        <source>写真を開けません：%1</source>
        <translation>The photo cannot be opened: %1</translation>
    </message>
    <message>
        <source>名前が JPEG ファイルのもの (.jpg, .jpeg) ではありません</source>
        <translation>The name is not that of a JPEG file (.jpg, .jpeg)</translation>
    </message>
    <message>
        <source>ファイルが空です</source>
        <translation>The file is empty</translation>
    </message>
    <message>
        <source>JPEG ファイルではありません</source>
        <translation>This is not a JPEG file</translation>
    </message>
    <message>
        <source>JPEG の画像が壊れていて読み込めません</source>
        <translation>The JPEG picture is damaged and cannot be read</translation>
    </message>
    <message>
        <source>Exif 情報が大きすぎて、サムネイルを入れる余地がありません</source>
        <translation>The Exif data are too large to leave room for a thumbnail</translation>
    </message>
    <message>
        <source>サムネイルの更新に失敗しました</source>
        <translation>The thumbnail could not be updated</translation>
    </message>
    <message>
        <source>保存する名前がありません：(1) から (999) まで使われています</source>
        <translation>No name is free to save under: (1) to (999) are all taken</translation>
    </message>
    <message>
        <source>保存できません：%1</source>
        <translation>Could not be saved: %1</translation>
    </message>
    <message>
        <source>処理に失敗しました</source>
        <translation>Processing failed</translation>
    </message>
    <message>
        <source>写真が壊れているため、今のサムネイルを残しました</source>
        <translation>The photo is damaged: its thumbnail was kept</translation>
    </message>
</context>
<context>
    <name>Interaction</name>
    <message>
        <source>続行 (&amp;Continue)</source>
        <translation>&amp;Continue</translation>
    </message>
    <message>
        <source>終了 (&amp;Quit)</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>このファイルの処理は中止しました。
「続行」ではウィンドウが開いたままになり、別の写真を処理できます。
「終了」ではプログラムを終わります。</source>
        <translation>Processing of this file has stopped.
Continue keeps the window open for another photo; Quit ends the program.</translation>
    </message>
    <message>
        <source>フォルダの選択</source>
        <translation>Choose a folder</translation>
    </message>
</context>
<context>
    <name>SaveFailureReason</name>
    <message>
        <source>保存先のディスクに空きがありません (disk full)</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>保存先に書き込む権限がありません (no permission)</source>
        <translation>You don&apos;t have permission to write there</translation>
    </message>
    <message>
        <source>保存先は読み取り専用です (read-only file system)</source>
        <translation>The destination is read-only</translation>
    </message>
    <message>
        <source>保存先のフォルダが見つかりません (folder not found)</source>
        <translation>The destination folder was not found</translation>
    </message>
    <message>
        <source>ファイルが大きすぎて書き込めません (file too large)</source>
        <translation>The file is too large to be written</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます (file name too long)</source>
        <translation>The file name is too long</translation>
    </message>
    <message>
        <source>書き込み中に装置のエラーが起きました (I/O error)</source>
        <translation>A device error occurred while writing</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>ver. 1.0 (2012.09.05) </source>
        <translation>ver. 1.0 (2012.09.05) </translation>
    </message>
    <message>
        <source>江の島 (Enoshima Island) の地図</source>
        <translation>Map of Enoshima Island</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source> Made in Homeport. </source>
        <translation> Made in Homeport. </translation>
    </message>
    <message>
        <source>横浜港 大さん橋 (Osanbashi Pier, Port of Yokohama) の地図</source>
        <translation>Map of Osanbashi Pier, Port of Yokohama</translation>
    </message>
</context>
<context>
    <name>TFolderForm</name>
    <message>
        <source>残り約 %1 秒</source>
        <translation>about %1 s left</translation>
    </message>
    <message>
        <source>残り約 %1 分</source>
        <translation>about %1 min left</translation>
    </message>
    <message>
        <source>フォルダのチェック</source>
        <translation>Check a folder</translation>
    </message>
    <message>
        <source>フォルダまたは写真をここにドロップしてください</source>
        <translation>Drop a folder or photos here</translation>
    </message>
    <message>
        <source>%1 / %2 枚</source>
        <translation>%1 of %2 photos</translation>
    </message>
    <message>
        <source>%1 の写真 %2 枚</source>
        <translation>%2 photos in %1</translation>
    </message>
    <message>
        <source>写真を探しています…</source>
        <translation>Looking for photos…</translation>
    </message>
    <message>
        <source>チェックを中止しました (%1 / %2 枚)</source>
        <translation>Check cancelled (%1 of %2 photos)</translation>
    </message>
    <message>
        <source>写真が選択されていません</source>
        <translation>No photo is selected</translation>
    </message>
    <message>
        <source>選択した %1 枚の写真から Exif 情報を全て削除します。
よろしいですか？</source>
        <translation>All Exif data will be removed from the %1 selected photos.
Do you want to go on?</translation>
    </message>
    <message>
        <source>失敗: %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>Exif 情報を削除しました</source>
        <translation>Exif data removed</translation>
    </message>
    <message>
        <source>更新しました</source>
        <translation>updated</translation>
    </message>
    <message>
        <source>%1 として保存しました</source>
        <translation>saved as %1</translation>
    </message>
    <message>
        <source>中止したため未処理</source>
        <translation>not done (cancelled)</translation>
    </message>
    <message>
        <source>%1 枚を処理しました。失敗 %2 枚</source>
        <translation>%1 done, %2 failed</translation>
    </message>
    <message>
        <source>、中止したため未処理 %1 枚</source>
        <translation>, %1 not done (cancelled)</translation>
    </message>
    <message>
        <source>フォルダをチェック (&amp;Check a folder)…</source>
        <translation>&amp;Check a folder…</translation>
    </message>
    <message>
        <source>フォルダを選択… (&amp;F)</source>
        <translation>Choose a &amp;folder…</translation>
    </message>
    <message>
        <source>もう一度チェック (&amp;A)</source>
        <translation>Check &amp;again</translation>
    </message>
    <message>
        <source>サブフォルダも含める (&amp;I)</source>
        <translation>&amp;Include subfolders</translation>
    </message>
    <message>
        <source>問題のない写真も表示する (&amp;O)</source>
        <translation>Show all ph&amp;otos</translation>
    </message>
    <message>
        <source>表示 (&amp;W):</source>
        <translation>Sho&amp;w:</translation>
    </message>
    <message>
        <source>中止 (&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>すべて選択 (&amp;S)</source>
        <translation>&amp;Select all</translation>
    </message>
    <message>
        <source>選択を解除 (&amp;N)</source>
        <translation>Select &amp;none</translation>
    </message>
    <message>
        <source>小さく表示 (&amp;V)</source>
        <translation>Compact &amp;view</translation>
    </message>
    <message>
        <source>並べ替え (&amp;R):</source>
        <translation>So&amp;rt:</translation>
    </message>
    <message>
        <source>サムネイルの大きさ (&amp;Z):</source>
        <translation>Thumbnail si&amp;ze:</translation>
    </message>
    <message>
        <source>画質 (&amp;Q):</source>
        <translation>&amp;Quality:</translation>
    </message>
    <message>
        <source>保存先:</source>
        <translation>Results go:</translation>
    </message>
    <message>
        <source>写真の横 (&amp;B)</source>
        <translation>&amp;Beside each photo</translation>
    </message>
    <message>
        <source>写真の横に「名前(1).jpg」として保存します</source>
        <translation>Saved beside each photo as &quot;name(1).jpg&quot;</translation>
    </message>
    <message>
        <source>元の写真を置き換える (&amp;P)</source>
        <translation>Re&amp;place the originals</translation>
    </message>
    <message>
        <source>元の写真を置き換えます (ファイルの日付はそのまま)</source>
        <translation>Each photo is replaced (its file dates are kept)</translation>
    </message>
    <message>
        <source>別のフォルダ (&amp;T)</source>
        <translation>In&amp;to another folder</translation>
    </message>
    <message>
        <source>選んだフォルダに「名前(1).jpg」として保存します</source>
        <translation>Saved in the folder chosen as &quot;name(1).jpg&quot;</translation>
    </message>
    <message>
        <source>保存先を選択… (&amp;H)</source>
        <translation>C&amp;hoose the folder…</translation>
    </message>
    <message>
        <source>選択した写真を更新 (&amp;U)</source>
        <translation>&amp;Update selected</translation>
    </message>
    <message>
        <source>選択した写真の Exif 情報を削除 (&amp;X)</source>
        <translation>Remove E&amp;xif data from selected</translation>
    </message>
    <message>
        <source>%1 ピクセル</source>
        <translation>%1 pixels</translation>
    </message>
    <message>
        <source>すべて</source>
        <translation>All</translation>
    </message>
    <message>
        <source>別の画像のサムネイル</source>
        <translation>Thumbnail of another picture</translation>
    </message>
    <message>
        <source>形や向きの違うサムネイル</source>
        <translation>Thumbnail of another shape</translation>
    </message>
    <message>
        <source>サムネイルのない写真</source>
        <translation>Photos without a thumbnail</translation>
    </message>
    <message>
        <source>読み込めない写真</source>
        <translation>Photos that cannot be read</translation>
    </message>
    <message>
        <source>問題のない写真</source>
        <translation>Photos that are fine</translation>
    </message>
    <message>
        <source>フォルダ順</source>
        <translation>By folder</translation>
    </message>
    <message>
        <source>名前順</source>
        <translation>By name</translation>
    </message>
    <message>
        <source>状態順</source>
        <translation>By finding</translation>
    </message>
    <message>
        <source>%1 枚を選択中</source>
        <translation>%1 ticked</translation>
    </message>
    <message>
        <source>選択した %1 枚の写真のファイルを置き換えます。元のファイルは残りません。
よろしいですか？</source>
        <translation>The files of the %1 selected photos will be replaced; the originals will not be kept.
Do you want to go on?</translation>
    </message>
    <message>
        <source>保存先のフォルダはまだ選ばれていません</source>
        <translation>No folder chosen yet</translation>
    </message>
    <message>
        <source>このフォルダには写真がありません。サブフォルダの写真は「サブフォルダも含める」でチェックできます</source>
        <translation>This folder holds no photos of its own; tick &quot;Include subfolders&quot; to check those in its subfolders</translation>
    </message>
    <message>
        <source>このフォルダは空です</source>
        <translation>This folder is empty</translation>
    </message>
    <message>
        <source>このフォルダには JPEG の写真がありません</source>
        <translation>This folder holds no JPEG photos</translation>
    </message>
    <message>
        <source>%1 枚をチェックしました。サムネイルに問題のある写真 %2 枚、サムネイルのない写真 %3 枚、読み込めない写真 %4 枚</source>
        <translation>%1 photos checked: %2 with a thumbnail that needs attention, %3 without a thumbnail, %4 that cannot be read</translation>
    </message>
    <message>
        <source>、壊れた写真 %1 枚（サムネイルはそのまま）</source>
        <translation>, %1 damaged (their thumbnails kept)</translation>
    </message>
    <message>
        <source>向きを直す (&amp;G)</source>
        <translation>Turn upri&amp;ght</translation>
    </message>
    <message>
        <source>Orientation タグのとおりに画像そのものを無劣化で回転し、タグを 1 にします。ブロックに満たない端の数ピクセル (16 ピクセル未満) は切り落とします</source>
        <translation>Turns the picture itself as its Orientation tag says, without loss, and sets the tag to 1. The few edge pixels outside whole blocks (fewer than 16) are cut off</translation>
    </message>
    <message>
        <source>Exif 情報</source>
        <translation>Exif data</translation>
    </message>
    <message>
        <source>個人情報を全て</source>
        <translation>all personal data</translation>
    </message>
    <message>
        <source>位置情報だけ</source>
        <translation>the location only</translation>
    </message>
    <message>
        <source>選択した写真の個人情報を全て削除 (&amp;X)</source>
        <translation>Remove all personal data from selected (&amp;X)</translation>
    </message>
    <message>
        <source>選択した写真の位置情報を削除 (&amp;X)</source>
        <translation>Remove the location from selected (&amp;X)</translation>
    </message>
    <message>
        <source>選択した %1 枚の写真から個人情報 (Exif、XMP、IPTC、コメント、写真の後ろのデータ) を全て削除します。
よろしいですか？</source>
        <translation>All personal data (Exif, XMP, IPTC, comments, data after the picture) will be removed from the %1 selected photos.
Do you want to go on?</translation>
    </message>
    <message>
        <source>選択した %1 枚の写真から位置情報を削除します。
よろしいですか？</source>
        <translation>The location will be removed from the %1 selected photos.
Do you want to go on?</translation>
    </message>
    <message>
        <source>個人情報を全て削除しました</source>
        <translation>all personal data removed</translation>
    </message>
    <message>
        <source>位置情報を削除しました</source>
        <translation>location removed</translation>
    </message>
    <message>
        <source>削除 (&amp;D):</source>
        <translation>&amp;Data to remove:</translation>
    </message>
</context>
<context>
    <name>TFolderModel</name>
    <message>
        <source>写真を読み込めません</source>
        <translation>The photo cannot be read</translation>
    </message>
    <message>
        <source>サムネイルは写真と一致しています</source>
        <translation>The thumbnail shows the picture</translation>
    </message>
    <message>
        <source>サムネイルに別の画像が写っています</source>
        <translation>The thumbnail shows another picture</translation>
    </message>
    <message>
        <source>サムネイルの色が写真と違います</source>
        <translation>The thumbnail&apos;s colours are not the picture&apos;s</translation>
    </message>
    <message>
        <source>サムネイルが写真より明るくなっています</source>
        <translation>The thumbnail is brighter than the picture</translation>
    </message>
    <message>
        <source>サムネイルが写真より暗くなっています</source>
        <translation>The thumbnail is darker than the picture</translation>
    </message>
    <message>
        <source>サムネイルがありません</source>
        <translation>The photo has no thumbnail</translation>
    </message>
    <message>
        <source>サムネイルの形が違います：写真が切り抜かれています</source>
        <translation>The thumbnail has another shape: the picture was cropped</translation>
    </message>
    <message>
        <source>写真が壊れています：今のサムネイルを残します</source>
        <translation>The photo is damaged: its thumbnail is kept</translation>
    </message>
    <message>
        <source>画像データが途中で終わっています</source>
        <translation>The picture data end early</translation>
    </message>
    <message>
        <source>画像データに読めない部分があります</source>
        <translation>The picture data are corrupt in places</translation>
    </message>
    <message>
        <source>サムネイルなし</source>
        <translation>no thumbnail</translation>
    </message>
    <message>
        <source>写真</source>
        <translation>Photo</translation>
    </message>
    <message>
        <source>サムネイルの状態</source>
        <translation>Thumbnail check</translation>
    </message>
    <message>
        <source>画像</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>今のサムネイル</source>
        <translation>Current thumbnail</translation>
    </message>
    <message>
        <source>結果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>サムネイルの向きが違います：写真が回転されています</source>
        <translation>The thumbnail has another shape: the picture was turned</translation>
    </message>
    <message>
        <source>類似度 %1（%2 以上で一致）</source>
        <translation>Similarity %1 (%2 or more shows the picture)</translation>
    </message>
    <message>
        <source>色の差 %1（%2 未満で一致）、類似度 %3</source>
        <translation>Colour difference %1 (below %2 shows the picture), similarity %3</translation>
    </message>
    <message>
        <source>サムネイル %1 x %2、写真 %3 x %4</source>
        <translation>Thumbnail %1 x %2, picture %3 x %4</translation>
    </message>
    <message>
        <source>サムネイルが Exif 情報の外まで続いています</source>
        <translation>The thumbnail runs past the Exif data</translation>
    </message>
    <message>
        <source>読み込めないフォルダです</source>
        <translation>A folder that cannot be read</translation>
    </message>
    <message>
        <source>似ていません（類似度 %1 以上で一致）</source>
        <translation>Not alike (a similarity of %1 or more shows the picture)</translation>
    </message>
    <message>
        <source>サムネイルを画像として読み込めません</source>
        <translation>The thumbnail cannot be read as a picture</translation>
    </message>
    <message>
        <source>Exif のサムネイル</source>
        <translation>Exif thumbnail</translation>
    </message>
    <message>
        <source>Photoshop のサムネイル</source>
        <translation>Photoshop thumbnail</translation>
    </message>
    <message>
        <source>XMP のサムネイル</source>
        <translation>XMP thumbnail</translation>
    </message>
    <message>
        <source>メーカーノートのプレビュー</source>
        <translation>Maker note preview</translation>
    </message>
    <message>
        <source>MPF の大きなサムネイル</source>
        <translation>MPF large thumbnail</translation>
    </message>
    <message>
        <source>FlashPix のプレビュー</source>
        <translation>FlashPix preview</translation>
    </message>
    <message>
        <source>写真が持つ別の画像が写真と一致しません</source>
        <translation>Another picture the photo carries does not show it</translation>
    </message>
    <message>
        <source>%1：写真と一致しません</source>
        <translation>%1: does not show the picture</translation>
    </message>
    <message>
        <source>メーカーノート</source>
        <translation>Maker note</translation>
    </message>
    <message>
        <source>%1（%2）：写真と一致しません</source>
        <translation>%1 (%2): does not show the picture</translation>
    </message>
    <message>
        <source>一致しない他の画像</source>
        <translation>Pictures that lie</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>サムネイルの大きさ（長辺サイズ）</source>
        <translation>Thumbnail size (long side)</translation>
    </message>
    <message>
        <source>サムネイルの画像品質</source>
        <translation>Thumbnail quality</translation>
    </message>
    <message>
        <source>高 (High、データサイズが大きめ)</source>
        <translation>High (larger file)</translation>
    </message>
    <message>
        <source>中 (Middle)</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>低 (Low、データサイズが小さめ)</source>
        <translation>Low (smaller file)</translation>
    </message>
    <message>
        <source>Exif の情報を全て削除する</source>
        <translation>Remove all Exif data</translation>
    </message>
    <message>
        <source>または、</source>
        <translation>Or:</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>JPEG Files (*.jpg) (*.jpg *.jpeg)</source>
        <translation>JPEG Files (*.jpg) (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>JPEG Files (*.jpg *.jpeg)</source>
        <translation>JPEG Files (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>%1 ピクセル</source>
        <translation>%1 pixels</translation>
    </message>
    <message>
        <source> %1 bytes </source>
        <translation> %1 bytes </translation>
    </message>
    <message>
        <source>(%1 px, Q%2) </source>
        <translation>(%1 px, Q%2) </translation>
    </message>
</context>
<context>
    <name>TMinipicApplication</name>
    <message>
        <source>ERROR: ファイルの処理中にエラーが起きました</source>
        <translation>ERROR: Something went wrong while processing the file</translation>
    </message>
</context>
<context>
    <name>Unit1Messages</name>
    <message>
        <source>ERROR: JPEGファイルではありません</source>
        <translation>ERROR: This is not a JPEG file</translation>
    </message>
    <message>
        <source>ERROR: JPEGファイルの読込みに失敗しました</source>
        <translation>ERROR: The JPEG file could not be read</translation>
    </message>
    <message>
        <source>ERROR: サムネイルの更新に失敗しました</source>
        <translation>ERROR: The thumbnail could not be updated</translation>
    </message>
    <message>
        <source>ERROR: Exif 情報の削除に失敗しました</source>
        <translation>ERROR: The Exif data could not be removed</translation>
    </message>
    <message>
        <source>ERROR: ファイルの保存に失敗しました</source>
        <translation>ERROR: The file could not be saved</translation>
    </message>
    <message>
        <source>この写真の画像データは途中で終わっています。</source>
        <translation>The picture data of this photo end early.</translation>
    </message>
    <message>
        <source>この写真の画像データは壊れています。</source>
        <translation>The picture data of this photo are corrupt.</translation>
    </message>
    <message>
        <source>今のサムネイルは、この写真の欠けていない唯一の姿かもしれません。<byte value="xd"/>
作り直すと、新しいサムネイルには壊れた部分が写ります。<byte value="xd"/>
それでもサムネイルを作り直しますか？</source>
        <translation>Its thumbnail may be the only whole view of it left,<byte value="xd"/>
and a new one would show the damage.<byte value="xd"/>
Make a new thumbnail anyway?</translation>
    </message>
    <message>
        <source>複数ファイルの一括処理には対応していないので、<byte value="xd"/>
ファイルを１つずつドロップして下さい</source>
        <translation>Only one file at a time can be processed:<byte value="xd"/>
please drop the files one by one.</translation>
    </message>
    <message>
        <source>ERROR: 写真の Exif 情報が大きすぎて、<byte value="xd"/>
サムネイルを入れる余地がありません</source>
        <translation>ERROR: The photo&apos;s Exif data is too large<byte value="xd"/>
to leave room for a thumbnail.</translation>
    </message>
    <message>
        <source>この写真は Exif 情報が大きいため、<byte value="xd"/>
選んだサムネイル（%1 ピクセル、画質 %2）が入りません。<byte value="xd"/>
%3 ピクセル、画質 %4 で作成しました。</source>
        <translation>The Exif data of this photo leave too little room<byte value="xd"/>
for the thumbnail you chose (%1 pixels, quality %2).<byte value="xd"/>
It was made at %3 pixels, quality %4.</translation>
    </message>
</context>
</TS>
