<?php include 'steps.php'; ?>
<html><body>
<?php switch ((int)$wizard_step) {
case 0: $wizard_previous = "0"; ?>
<h1>New mailbox</h1>
<form>
<label for="user">User name</label> <input type="text" id="user" name="user" value="<?php echo field('user'); ?>">
<input type="checkbox" name="notify" <?php if (($notify ?? '') === '1') echo 'checked'; ?>>
<input type="text" name="note" value="">
</form>
<?php break;
case 1: ?>
<p>User: <?php echo field('user'); ?>; notify: <?php echo field('notify'); ?>; note set: <?php echo isset($note) ? 'yes' : 'no'; ?></p>
<form>
<input type="hidden" name="user" value="<?php echo field('user'); ?>">
<select name="quota"><option value="10">10 MB</option><option value="50" selected>50 MB</option></select>
</form>
<?php break;
default:
  wizard_function("ReloadAccounts", "");
  wizard_function("ConfigChanged");
  $wizard_step = -1;
  $wizard_next_label = "Finish";
  $wizard_cancel = "0"; ?>
<p>Done: <?php echo field('user'), ' ', field('quota'); ?></p>
<?php } ?>
</body></html>
